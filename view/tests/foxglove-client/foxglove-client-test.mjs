// morvik-view's Foxglove WebSocket through the protocol's reference client (@foxglove/ws-protocol
// on ws): the handshake's checks, the channels and their schemas, the messages of subscribed
// channels, a refused client channel, and the page on the same port.
//   node foxglove-client-test.mjs   with MORVIK_VIEW_SIM set
// Exit status 77 (skipped) only where npm cannot reach its registry, so the packages could not be
// installed; it says why.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";

const here = path.dirname(new URL(import.meta.url).pathname);

let FoxgloveClient, WebSocket;
try {
  ({ FoxgloveClient } = (await import("@foxglove/ws-protocol")).default);
  WebSocket = (await import("ws")).default;
} catch (error) {
  // Installed by scripts/install-deps (npm ci here). Missing only where npm has no registry.
  const ping = spawnSync("npm", ["ping", "--fetch-retries=0"], { cwd: here, encoding: "utf8", timeout: 60_000 });
  if (ping.status !== 0) {
    const lines = `${ping.stdout ?? ""}\n${ping.stderr ?? ""}\n${ping.error?.message ?? ""}`.trim().split("\n");
    const why = lines.find((l) => /FetchError|ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ETIMEDOUT/.test(l)) ?? lines.pop();
    console.log(`SKIPPED: @foxglove/ws-protocol is not installed and npm cannot reach its registry (npm ping: ${why})`);
    process.exit(77);
  }
  console.error(`@foxglove/ws-protocol or ws missing although npm reaches its registry: run scripts/install-deps (${error.message})`);
  process.exit(1);
}

const kRobots = 12;
const kAllowed = "https://app.foxglove.dev";
const views = [];
let port;

// morvik-view-sim on a free port; its URL line is the event waited for. Its port.
async function startView(...args) {
  const view = spawn(process.env.MORVIK_VIEW_SIM, ["--port", "0", ...args],
                     { stdio: ["pipe", "pipe", "pipe"] });
  views.push(view);
  let out = "";
  return new Promise((resolve, reject) => {
    view.stdout.on("data", (d) => {
      out += d;
      const found = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (found) resolve(Number(found[1]));
    });
    view.on("exit", (code) => reject(new Error(`morvik-view-sim ended with ${code} before its URL`)));
  });
}

// Twelve wandering robots, as a user watches them.
before(async () => { port = await startView("--robots", String(kRobots), "--wander", "--allow-origin", kAllowed); });
after(() => { for (const view of views) view.kill("SIGINT"); });

const url = (at = port) => `ws://127.0.0.1:${at}/`;

// A connected reference client and what it has been told so far.
function connect(options = {}, at = port) {
  const ws = new WebSocket(url(at), [FoxgloveClient.SUPPORTED_SUBPROTOCOL], options);
  const client = new FoxgloveClient({ ws });
  const seen = { serverInfo: null, channels: [], statuses: [], messages: [] };
  client.on("serverInfo", (info) => { seen.serverInfo = info; });
  client.on("advertise", (channels) => { seen.channels.push(...channels); });
  client.on("status", (status) => { seen.statuses.push(status); });
  client.on("message", (message) => { seen.messages.push(message); });
  return { client, ws, seen };
}

// Waits for `done()` to hold, checking on every event of the client (generous bound: a hang).
async function until(done, what) {
  const deadline = Date.now() + 60_000;
  while (!done()) {
    assert.ok(Date.now() < deadline, `never: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The status of a handshake: 101 when it opened, the HTTP status when it was refused.
function handshake(protocols, options) {
  return new Promise((resolve) => {
    const ws = new WebSocket(url(), protocols, options);
    ws.on("open", () => { ws.close(); resolve(101); });
    ws.on("unexpected-response", (request, response) => { resolve(response.statusCode); request.destroy(); });
    ws.on("error", () => {});
  });
}

test("the handshake is checked: subprotocol, Origin, Host", async () => {
  const protocol = [FoxgloveClient.SUPPORTED_SUBPROTOCOL];
  const cases = [
    ["no Origin (a program, the desktop app)", protocol, {}, 101],
    ["the view's own page", protocol, { origin: `http://127.0.0.1:${port}` }, 101],
    ["an origin allowed with --allow-origin", protocol, { origin: kAllowed }, 101],
    ["a foreign origin", protocol, { origin: "http://evil.example" }, 403],
    ["the allowed origin over plain http", protocol, { origin: "http://app.foxglove.dev" }, 403],
    ["no subprotocol", [], {}, 400],
    ["another subprotocol", ["other.v1"], {}, 400],
    ["a foreign Host", protocol, { headers: { Host: "evil.example" } }, 421],
  ];
  for (const [what, protocols, options, status] of cases) {
    assert.equal(await handshake(protocols, options), status, what);
  }
});

test("channels, schemas and the messages of subscribed channels", async () => {
  const { client, seen } = connect();
  await until(() => seen.serverInfo && seen.channels.length >= 2 * kRobots + 2, "serverInfo and every channel");
  assert.equal(seen.serverInfo.name, "morvik-view");
  assert.ok(!seen.serverInfo.capabilities.includes("clientPublish"), "no client publishing without teleop");
  const byTopic = new Map(seen.channels.map((c) => [c.topic, c]));
  for (let a = 3000; a < 3000 + kRobots; ++a) {
    for (const [kind, schemaName] of [["state", "morvik.RobotState"], ["command", "morvik.RobotCommand"]]) {
      const c = byTopic.get(`/robot_${a}/${kind}`);
      assert.ok(c, `a ${kind} channel for robot ${a}`);
      assert.equal(c.encoding, "json");
      assert.equal(c.schemaEncoding, "jsonschema");
      assert.equal(c.schemaName, schemaName);
      assert.equal(JSON.parse(c.schema).title, schemaName);
    }
  }
  // The simulator's positions are its true poses: on the channel the export gives them.
  assert.ok(!byTopic.has("/robots/poses"), "no odometry poses from the simulator's view");
  const poses = byTopic.get("/robots/poses/true");
  assert.equal(poses.schemaName, "foxglove.PosesInFrame");
  assert.equal(JSON.parse(poses.schema).title, "foxglove.PosesInFrame");
  assert.equal(byTopic.get("/log").schemaName, "foxglove.Log");
  assert.equal(new Set(seen.channels.map((c) => c.id)).size, seen.channels.length, "channel ids are unique");

  const stateChannel = byTopic.get("/robot_3005/state");
  const commandChannel = byTopic.get("/robot_3005/command");
  const state = client.subscribe(stateChannel.id);
  const command = client.subscribe(commandChannel.id);
  const posesSub = client.subscribe(poses.id);
  const of = (id) => seen.messages.filter((m) => m.subscriptionId === id);
  await until(() => of(state).length >= 5 && of(command).length >= 5 && of(posesSub).length >= 5,
              "five messages on each subscription");
  const decode = (m) => JSON.parse(new TextDecoder().decode(m.data));
  // Each message's fields are its schema's, with the type it names (the export's names).
  const conforms = (message, schema) => Object.entries(message).every(([name, value]) => {
    const property = JSON.parse(schema).properties[name];
    const types = [property?.type].flat();
    const type = value === null ? "null" : Number.isInteger(value) ? "integer" : typeof value;
    return property && (types.includes(type) || (type === "integer" && types.includes("number")));
  });
  for (const m of of(state)) {
    const robot = decode(m);
    assert.equal(robot.address, 3005);
    assert.ok(["silent", "timeout", "battery", "weak", "charging", "ok"].includes(robot.state), robot.state);
    assert.ok(conforms(robot, stateChannel.schema), JSON.stringify(robot));
    assert.equal(typeof robot.proximity_7, "number");
    assert.equal(robot.odom_xpos_mm, undefined, "the simulator's positions are no odometry");
  }
  for (const m of of(command)) {
    const sent = decode(m);
    assert.ok(conforms(sent, commandChannel.schema), JSON.stringify(sent));
    for (const name of JSON.parse(commandChannel.schema).required) assert.equal(typeof sent[name], "number", name);
  }
  for (const m of of(posesSub)) {
    const p = decode(m);
    assert.equal(p.frame_id, "arena");
    assert.equal(p.poses.length, kRobots);
    assert.equal(BigInt(p.timestamp.sec) * 1_000_000_000n + BigInt(p.timestamp.nsec), m.timestamp);
  }
  const times = of(state).map((m) => m.timestamp);
  assert.ok(times.every((t, i) => i === 0 || t > times[i - 1]), "each message newer than the last");
  // At least twenty a second for twelve robots: one snapshot per exchange of a packet group, 50 ms
  // apart at most (by the server's clock; a late one on a loaded machine moves one gap, not the
  // middle one).
  await until(() => of(state).length >= 21, "twenty-one state messages");
  const gaps = of(state).slice(0, 21).map((m, i, all) => (i ? Number(m.timestamp - all[i - 1].timestamp) / 1e6 : 0))
                        .slice(1).sort((a, b) => a - b);
  assert.ok(gaps[10] <= 60, `the middle gap between state messages is ${gaps[10]} ms`);
  assert.ok(seen.messages.every((m) => [state, command, posesSub].includes(m.subscriptionId)),
            "nothing on channels not subscribed");

  // Unsubscribed, the channel goes quiet while the other goes on.
  client.unsubscribe(state);
  const before = seen.messages.length;
  await until(() => of(posesSub).length >= 15, "more poses after the unsubscribe");
  const late = seen.messages.slice(before).filter((m) => m.subscriptionId === state);
  assert.ok(late.length <= 1, `${late.length} state messages after the unsubscribe (one may be under way)`);
  client.close();
});

test("a client channel is refused with a status message", async () => {
  const { client, seen } = connect();
  await until(() => seen.serverInfo, "serverInfo");
  client.advertise({ topic: "/robot_3000/cmd_vel", encoding: "json", schemaName: "geometry_msgs/msg/Twist" });
  await until(() => seen.statuses.length > 0, "a status message");
  assert.equal(seen.statuses[0].level, 2);
  assert.match(seen.statuses[0].message, /no client publishing/);
  client.close();
});

test("with --foxglove-teleop a client drives a robot, and the command timeout stops it", async () => {
  const teleopPort = await startView("--robots", String(kRobots), "--foxglove-teleop"); // only the client drives
  const { client, seen } = connect({}, teleopPort);
  await until(() => seen.serverInfo && seen.channels.length >= 2 * kRobots + 1, "serverInfo and every channel");
  assert.ok(seen.serverInfo.capabilities.includes("clientPublish"));
  assert.deepEqual(seen.serverInfo.supportedEncodings, ["json"]);

  // Only a shown robot's cmd_vel in JSON is taken.
  for (const [topic, encoding] of [["/robot_9999/cmd_vel", "json"], ["/robot_3000/state", "json"],
                                   ["/robot_3000/cmd_vel", "cdr"]]) {
    const before = seen.statuses.length;
    client.advertise({ topic, encoding, schemaName: "geometry_msgs/msg/Twist" });
    await until(() => seen.statuses.length > before, `a refusal of ${topic} in ${encoding}`);
    assert.equal(seen.statuses.at(-1).level, 2, topic);
  }
  const cmdVel = client.advertise({ topic: "/robot_3001/cmd_vel", encoding: "json", schemaName: "geometry_msgs/msg/Twist" });
  const byTopic = new Map(seen.channels.map((c) => [c.topic, c]));
  const state = client.subscribe(byTopic.get("/robot_3001/state").id);
  const command = client.subscribe(byTopic.get("/robot_3001/command").id);
  const log = client.subscribe(byTopic.get("/log").id);
  const newest = (subscription) => {
    const m = seen.messages.filter((x) => x.subscriptionId === subscription).at(-1);
    return m && JSON.parse(new TextDecoder().decode(m.data));
  };
  // The robot as the view shows it: its health, and the speeds it is sent.
  const latest = () => {
    const [health, sent] = [newest(state), newest(command)];
    return health && sent && { ...health, speed: [sent.left_speed, sent.right_speed] };
  };
  const twist = (linear, angular) => new TextEncoder().encode(JSON.stringify(
      { linear: { x: linear, y: 0, z: 0 }, angular: { x: 0, y: 0, z: angular } }));

  // Forward: both wheels the same speed ahead; then a turn on the spot: opposite speeds. The
  // panel sends as long as a key is held (here: until the state shows the speeds).
  const drive = async (linear, angular, check, what) => {
    const deadline = Date.now() + 60_000;
    while (!(latest() && check(latest().speed))) {
      assert.ok(Date.now() < deadline, `never: ${what} (${JSON.stringify(latest()?.speed)})`);
      client.sendMessage(cmdVel, twist(linear, angular));
      await new Promise((resolve) => setTimeout(resolve, 50)); // the panel's own pace
    }
  };
  await drive(0.1, 0, ([l, r]) => l > 0 && l === r, "both wheels ahead at one speed");
  await drive(0, 2, ([l, r]) => r > 0 && l === -r, "a turn on the spot, counter-clockwise");
  assert.equal(latest().state !== "timeout", true);

  // The panel closes: nothing more comes, and the command timeout stops the robot.
  await until(() => latest()?.timed_out === true, "the command timeout stopping the robot");
  assert.deepEqual(latest().speed, [0, 0]);
  assert.equal(latest().state, "timeout");
  // And the log says so, as a warning.
  const logLines = () => seen.messages.filter((x) => x.subscriptionId === log)
                                      .map((m) => JSON.parse(new TextDecoder().decode(m.data)));
  await until(() => logLines().some((l) => /^robot 3001 timeout/.test(l.message)), "the timeout in the log");
  assert.equal(logLines().find((l) => /^robot 3001 timeout/.test(l.message)).level, 3);
  client.close();
});

test("a replay serves the same channels at the recorded times", async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "morvik-foxglove-"));
  try {
    // A short wander run recorded, stopped once the file holds some exchanges (its growth is the
    // event waited for).
    const file = path.join(work, "run.mrec");
    const startedMs = Date.now();
    const recorder = spawn(process.env.MORVIK_VIEW_SIM,
                           ["--wander", "--robots", String(kRobots), "--port", "0", "--record", file],
                           { stdio: ["pipe", "ignore", "ignore"] });
    const exited = new Promise((resolve) => recorder.on("exit", (code) => resolve(code)));
    await until(() => fs.existsSync(file) && fs.statSync(file).size >= 36 + 4 * kRobots + 4 + 160 * 200,
                "200 exchanges recorded");
    recorder.kill("SIGINT");
    assert.equal(await exited, 0);
    const endedMs = Date.now();

    const replayPort = await startView("--replay", file);
    const { client, seen } = connect({}, replayPort);
    await until(() => seen.channels.length >= 2 * kRobots + 2, "every channel of the replay");
    const byTopic = new Map(seen.channels.map((c) => [c.topic, c]));
    const state = client.subscribe(byTopic.get("/robot_3000/state").id);
    const poses = client.subscribe((byTopic.get("/robots/poses") ?? byTopic.get("/robots/poses/true")).id);
    await until(() => seen.messages.filter((m) => m.subscriptionId === state).length >= 3 &&
                      seen.messages.filter((m) => m.subscriptionId === poses).length >= 3, "replayed messages");
    for (const m of seen.messages) {
      const ms = Number(m.timestamp / 1_000_000n);
      assert.ok(ms >= startedMs && ms <= endedMs, `a message at ${ms}, the recording ran ${startedMs}..${endedMs}`);
    }
    client.close();
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});

test("the page and its event stream are unchanged on the same port", async () => {
  const page = await fetch(`http://127.0.0.1:${port}/`);
  assert.equal(page.status, 200);
  assert.match(await page.text(), /<html/i);
  const snapshot = await (await fetch(`http://127.0.0.1:${port}/api/robots`)).json();
  assert.equal(snapshot.robots.length, kRobots);
});
