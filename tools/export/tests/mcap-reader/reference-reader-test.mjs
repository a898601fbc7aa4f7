// morvik-export --mcap read back by the reference MCAP reader (@mcap/core): every record and CRC
// through McapStreamReader, the summary and the chunk indexes through McapIndexedReader, the
// messages of each channel counted against the CSV export of the same recording, the schema names,
// the time order, and each message validated against its JSON schema (the foxglove ones against
// @foxglove/schemas, with ajv). Compressed chunks are read with the reference decompressors
// (@mcap/support).
//   node reference-reader-test.mjs   with MORVIK_EXPORT, MORVIK_VIEW_SIM and MORVIK_CRAFTED_DIR set
// Exit status 77 (skipped) only where npm cannot reach its registry, so the packages could not be
// installed; it says why.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const here = path.dirname(new URL(import.meta.url).pathname);
const require = createRequire(import.meta.url);

let mcap, foxgloveSchemas, Ajv, decompressHandlers;
try {
  mcap = await import("@mcap/core");
  decompressHandlers = await (await import("@mcap/support")).loadDecompressHandlers();
  foxgloveSchemas = require("@foxglove/schemas/jsonschema");
  Ajv = require("ajv");
} catch (error) {
  // Installed by scripts/install-deps (npm ci here). Missing only where npm has no registry.
  const ping = spawnSync("npm", ["ping", "--fetch-retries=0"], { cwd: here, encoding: "utf8", timeout: 60_000 });
  if (ping.status !== 0) {
    const lines = `${ping.stdout ?? ""}\n${ping.stderr ?? ""}\n${ping.error?.message ?? ""}`.trim().split("\n");
    const why = lines.find((l) => /FetchError|ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ETIMEDOUT/.test(l)) ?? lines.pop();
    console.log(`SKIPPED: @mcap/core is not installed and npm cannot reach its registry (npm ping: ${why})`);
    process.exit(77);
  }
  console.error(`@mcap/core, @mcap/support, @foxglove/schemas or ajv missing although npm reaches its registry: ` +
                `run scripts/install-deps (${error.message})`);
  process.exit(1);
}

const exportProgram = process.env.MORVIK_EXPORT;
const viewSim = process.env.MORVIK_VIEW_SIM;
const craftedDir = process.env.MORVIK_CRAFTED_DIR;
const work = fs.mkdtempSync(path.join(os.tmpdir(), "morvik-mcap-"));
after(() => fs.rmSync(work, { recursive: true, force: true }));

const kWindowUs = 5_000_000;
const kPosesIntervalUs = 100_000;

// ---- Running the programs ---------------------------------------------------------------------

function runExport(...args) {
  return spawnSync(exportProgram, args, { encoding: "utf8", timeout: 300_000 });
}

function exportBoth(recording, ...options) {
  const csv = recording.replace(/\.rec$/, "") + ".csv";
  const out = recording.replace(/\.rec$/, "") + (options.length ? options.join("-") : "") + ".mcap";
  const run = runExport(recording, "--csv", csv, "--mcap", out, ...options);
  assert.equal(run.status, 0, run.stderr);
  return { csv: readCsv(csv), mcapPath: out };
}

// A wander run of morvik-view-sim with --record, stopped with Ctrl-C once the file holds
// `exchanges` exchanges (the file's growth is the event waited for).
async function recordWander(file, robots, exchanges) {
  const child = spawn(viewSim, ["--sim", "--wander", "--robots", String(robots), "--port", "0", "--record", file],
                      { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  const header = 36 + 4 * robots + 4;
  const deadline = Date.now() + 240_000; // generous: a loaded machine exchanges more slowly
  for (;;) {
    const size = fs.existsSync(file) ? fs.statSync(file).size : 0;
    if (size >= header + 160 * exchanges) break;
    assert.ok(Date.now() < deadline, `the recording did not grow to ${exchanges} exchanges: ${stderr}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  child.kill("SIGINT");
  const end = await exited;
  assert.equal(end.code, 0, `morvik-view-sim ended with ${JSON.stringify(end)}: ${stderr}`);
}

// ---- The CSV, the expectations ----------------------------------------------------------------

function readCsv(file) {
  const lines = fs.readFileSync(file, "utf8").trim().split("\n");
  const columns = lines[0].split(",");
  return lines.slice(1).map((line) => {
    const cells = line.split(",");
    return Object.fromEntries(columns.map((c, n) => [c, cells[n]]));
  });
}

// What each channel must hold, from the CSV alone. The robots of a group are those whose replies
// came in that group: the files given here keep their registration from start to end.
function expectations(rows) {
  const commands = rows.filter((r) => r.row === "command");
  const replies = rows.filter((r) => r.row === "reply");
  const gaps = rows.filter((r) => r.row === "gap");
  const groupOf = new Map();
  for (const r of replies) groupOf.set(Number(r.address), Number(r.group));
  const lastTime = commands.length ? Number(commands[commands.length - 1].time_us) : 0;
  const lastWindow = Math.floor(lastTime / kWindowUs);
  const expected = new Map();
  expected.set("/exchange", commands.length);
  const windows = new Map(); // address -> window -> {exchanges, replies}
  for (const [address, group] of groupOf) {
    const own = commands.filter((c) => Number(c.group) === group);
    expected.set(`/robot_${address}/command`, own.filter((c) => Number(c.send_result) >= 0).length);
    const perWindow = new Map();
    for (const c of own) {
      const w = Math.floor(Number(c.time_us) / kWindowUs);
      if (w >= lastWindow) continue; // a window closes only when a later exchange comes
      const entry = perWindow.get(w) ?? { exchanges: 0, replies: 0 };
      entry.exchanges += 1;
      entry.replies += replies.some((r) => r.exchange === c.exchange && Number(r.address) === address) ? 1 : 0;
      perWindow.set(w, entry);
    }
    windows.set(address, perWindow);
    const ownReplies = replies.filter((r) => Number(r.address) === address).length;
    expected.set(`/robot_${address}/state`, ownReplies + perWindow.size);
  }
  // Poses: at an exchange that brought odometry, at least 100 ms after the last poses message.
  let poses = 0, lastPoses = -Infinity;
  for (const c of commands) {
    const odometry = replies.some((r) => r.exchange === c.exchange && r.kind === "7");
    if (odometry && Number(c.time_us) - lastPoses >= kPosesIntervalUs) {
      poses += 1;
      lastPoses = Number(c.time_us);
    }
  }
  expected.set("/robots/poses", poses);
  // The log: the robots at the start, each gap, the base station lost and back.
  let lost = false, lostAndBack = 0;
  for (const c of commands) {
    const noDevice = c.send_result === "-4" || c.receive_result === "-4";
    if (noDevice && !lost) { lost = true; lostAndBack += 1; }
    else if (lost && Number(c.send_result) >= 0 && Number(c.receive_result) >= 0) { lost = false; lostAndBack += 1; }
  }
  const timeouts = rows.filter((r) => r.row === "timeout");
  expected.set("/log", 1 + gaps.length + lostAndBack + timeouts.length);
  return { expected, windows, groupOf, commands, replies };
}

// ---- Reading the MCAP file --------------------------------------------------------------------

function streamRecords(bytes) {
  const reader = new mcap.McapStreamReader({ validateCrcs: true, includeChunks: true, decompressHandlers });
  reader.append(bytes);
  const records = [];
  for (let r; (r = reader.nextRecord()); ) records.push(r);
  assert.ok(reader.done(), "the stream reader reached the footer and the closing magic");
  return records;
}

async function indexedReader(bytes) {
  const readable = {
    size: async () => BigInt(bytes.length),
    read: async (offset, size) => bytes.subarray(Number(offset), Number(offset + size)),
  };
  return mcap.McapIndexedReader.Initialize({ readable, decompressHandlers });
}

function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return (~c) >>> 0;
}

const schemaOfTopic = (topic) =>
  topic === "/exchange" ? "morvik.Exchange"
    : ["/robots/poses", "/robots/poses/true", "/robots/poses/camera"].includes(topic) ? "foxglove.PosesInFrame"
    : topic === "/log" ? "foxglove.Log"
    : /^\/robot_-?\d+\/state$/.test(topic) ? "morvik.RobotState"
    : /^\/robot_-?\d+\/command$/.test(topic) ? "morvik.RobotCommand"
    : undefined;

// Everything that holds for every file; returns the messages by topic, decoded.
async function checkFile(mcapPath) {
  const bytes = new Uint8Array(fs.readFileSync(mcapPath));
  const records = streamRecords(bytes);
  const types = new Set(records.map((r) => r.type));
  for (const t of ["Header", "Schema", "Channel", "Chunk", "DataEnd", "ChunkIndex", "Statistics", "SummaryOffset",
                   "Footer"]) {
    assert.ok(types.has(t), `a ${t} record`);
  }
  const schemas = new Map(), channels = new Map(), byTopic = new Map();
  const messages = records.filter((r) => r.type === "Message");
  for (const r of records) {
    if (r.type === "Schema") schemas.set(r.id, r);
    if (r.type === "Channel") channels.set(r.id, r);
  }

  // Schema names and encodings; the foxglove schemas are @foxglove/schemas' own.
  const ajv = new Ajv({ strict: false });
  const validators = new Map();
  for (const [id, channel] of channels) {
    const schema = schemas.get(channel.schemaId);
    assert.equal(channel.messageEncoding, "json", channel.topic);
    assert.equal(schema.encoding, "jsonschema", channel.topic);
    assert.equal(schema.name, schemaOfTopic(channel.topic), `schema of ${channel.topic}`);
    const parsed = JSON.parse(new TextDecoder().decode(schema.data));
    if (schema.name.startsWith("foxglove.")) {
      assert.deepEqual(parsed, foxgloveSchemas[schema.name.slice("foxglove.".length)], schema.name);
    }
    if (!validators.has(schema.id)) validators.set(schema.id, ajv.compile(parsed));
    byTopic.set(channel.topic, []);
  }

  // Every message valid against its schema, in time order, numbered per channel.
  let lastTime = 0n;
  const sequences = new Map();
  for (const m of messages) {
    const channel = channels.get(m.channelId);
    assert.ok(m.logTime >= lastTime, `time order at ${channel.topic}`);
    lastTime = m.logTime;
    assert.equal(m.publishTime, m.logTime);
    assert.equal(m.sequence, sequences.get(m.channelId) ?? 0, `sequence on ${channel.topic}`);
    sequences.set(m.channelId, m.sequence + 1);
    const data = JSON.parse(new TextDecoder().decode(m.data));
    const validate = validators.get(channel.schemaId);
    assert.ok(validate(data), `${channel.topic}: ${JSON.stringify(validate.errors)} in ${JSON.stringify(data)}`);
    if (data.timestamp !== undefined) {
      assert.equal(BigInt(data.timestamp.sec) * 1_000_000_000n + BigInt(data.timestamp.nsec), m.logTime);
    }
    byTopic.get(channel.topic).push({ logTime: m.logTime, data });
  }

  // The summary: statistics, channels and schemas, one chunk index per chunk with message indexes
  // that find every message; the indexed read gives the same messages.
  const indexed = await indexedReader(bytes);
  const chunks = records.filter((r) => r.type === "Chunk");
  assert.ok(chunks.length >= 1);
  assert.equal(indexed.chunkIndexes.length, chunks.length);
  assert.equal(indexed.statistics.messageCount, BigInt(messages.length));
  assert.equal(indexed.statistics.chunkCount, chunks.length);
  assert.equal(indexed.statistics.channelCount, channels.size);
  assert.equal(indexed.statistics.schemaCount, schemas.size);
  assert.equal(indexed.channelsById.size, channels.size);
  assert.equal(indexed.schemasById.size, schemas.size);
  for (const [id, count] of indexed.statistics.channelMessageCounts) {
    assert.equal(count, BigInt(byTopic.get(channels.get(id).topic).length), channels.get(id).topic);
  }
  if (messages.length > 0) {
    assert.equal(indexed.statistics.messageStartTime, messages[0].logTime);
    assert.equal(indexed.statistics.messageEndTime, messages[messages.length - 1].logTime);
  }
  assert.equal(types.has("MessageIndex"), messages.length > 0, "message indexes after the chunks with messages");
  assert.equal(crc32(bytes.subarray(0, Number(indexed.dataEndOffset))), indexed.dataSectionCrc,
               "the data section's CRC");
  let read = 0, previous = 0n;
  for await (const m of indexed.readMessages()) {
    assert.ok(m.logTime >= previous, "the indexed read is in time order");
    previous = m.logTime;
    read += 1;
  }
  assert.equal(read, messages.length, "the message indexes find every message");
  return { byTopic, bytes, records };
}

// The true and tracked poses are not in the CSV: checked on their own.
const fromCsv = (topic) => !topic.startsWith("/robots/poses/");

function checkCounts(byTopic, rows) {
  const { expected, windows, groupOf, commands, replies } = expectations(rows);
  const counts = new Map([...byTopic].filter(([topic]) => fromCsv(topic)).map(([topic, list]) => [topic, list.length]));
  assert.deepEqual(Object.fromEntries([...counts].sort()), Object.fromEntries([...expected].sort()));

  // Each exchange's log time is its CSV time after the first.
  const exchanges = byTopic.get("/exchange");
  for (let n = 0; n < exchanges.length; n++) {
    assert.equal(exchanges[n].logTime - exchanges[0].logTime,
                 BigInt(commands[n].time_us - commands[0].time_us) * 1000n);
    assert.equal(exchanges[n].data.exchange, Number(commands[n].exchange));
    assert.equal(exchanges[n].data.received_bytes, Number(commands[n].received_bytes));
  }
  // Each robot's reply fields as in the CSV, and its link quality per window.
  for (const [address, perWindow] of windows) {
    const states = byTopic.get(`/robot_${address}/state`);
    const fromReplies = states.filter((s) => s.data.kind !== undefined);
    const own = replies.filter((r) => Number(r.address) === address);
    assert.equal(fromReplies.length, own.length);
    fromReplies.forEach((s, n) => {
      for (const [column, value] of Object.entries(own[n])) {
        if (["row", "time_us", "group", "address", "send_result", "receive_result", "received_bytes",
             "dropped", "command"].includes(column) || value === "") continue;
        assert.equal(s.data[column], Number(value), `${address} ${column} at exchange ${own[n].exchange}`);
      }
      assert.equal(Object.keys(s.data).length, 2 + Object.entries(own[n]).filter(
        ([c, v]) => v !== "" && !["row", "time_us", "exchange", "group", "address", "kind"].includes(c)).length);
    });
    const qualities = states.filter((s) => s.data.link_quality !== undefined);
    assert.deepEqual(qualities.map((s) => s.data.link_quality),
                     [...perWindow.values()].map((w) => 100 * w.replies / w.exchanges), `${address} link quality`);
  }
  // The last poses message holds every robot's latest odometry, in metres.
  const poses = byTopic.get("/robots/poses");
  if (poses.length > 0) {
    const last = poses[poses.length - 1];
    assert.equal(last.data.frame_id, "arena");
    const lastTime = last.logTime - exchanges[0].logTime;
    const latest = [...groupOf.keys()].map((address) => {
      const odometry = replies.filter((r) => Number(r.address) === address && r.kind === "7" &&
                                      BigInt(r.time_us - commands[0].time_us) * 1000n <= lastTime);
      const o = odometry[odometry.length - 1];
      return o ? `${o.odom_xpos_mm / 1000},${o.odom_ypos_mm / 1000}` : "0,0";
    }).sort();
    assert.deepEqual(last.data.poses.map((p) => `${p.position.x},${p.position.y}`).sort(), latest);
    for (const p of last.data.poses) {
      const q = p.orientation;
      assert.ok(Math.abs(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w - 1) < 1e-9, "a unit quaternion");
    }
  }
}

// ---- The tests --------------------------------------------------------------------------------

test("a wander recording of twelve robots reads back whole, every channel as the CSV says", async () => {
  const recording = path.join(work, "wander.rec");
  await recordWander(recording, 12, 1500); // six seconds: one whole link-quality window
  const { csv, mcapPath } = exportBoth(recording);
  const { byTopic, records } = await checkFile(mcapPath);
  checkCounts(byTopic, csv);
  assert.equal(byTopic.get("/log")[0].data.message.startsWith("recording started with 12 robots registered"), true);
  assert.ok([...byTopic.keys()].filter((t) => t.endsWith("/state")).length === 12);
  // Compressed with zstd unless told otherwise; the run described in a metadata record.
  assert.ok(records.filter((r) => r.type === "Chunk").every((c) => c.compression === "zstd"));
  const metadata = records.filter((r) => r.type === "Metadata");
  assert.equal(metadata.length, 1);
  assert.equal(metadata[0].name, "morvik-recording");
  const about = Object.fromEntries(metadata[0].metadata);
  assert.equal(about.robot_count_at_start, "12");
  assert.equal(about.robots_at_start.split(" ").length, 12);
  assert.equal(about.simulated_time, "false");
  assert.match(about.start_time, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$/);
  assert.match(about.exporter_library_version, /^\d+\.\d+\.\d+$/);
  // The simulator's true poses: every registered robot, ten times a second at most.
  const truth = byTopic.get("/robots/poses/true");
  assert.ok(truth.length >= 10, `${truth?.length} true-pose messages`);
  for (const m of truth) assert.equal(m.data.poses.length, 12);
  for (let n = 1; n < truth.length; n++) assert.ok(truth[n].logTime - truth[n - 1].logTime >= BigInt(kPosesIntervalUs) * 1000n);

  // The same messages in each compression; zstd and lz4 smaller than none.
  const sizes = new Map();
  for (const compression of ["none", "lz4", "zstd"]) {
    const other = exportBoth(recording, "--compression", compression);
    const read = await checkFile(other.mcapPath);
    const chunks = read.records.filter((r) => r.type === "Chunk");
    assert.ok(chunks.every((c) => c.compression === (compression === "none" ? "" : compression)), compression);
    assert.deepEqual([...read.byTopic.keys()].sort(), [...byTopic.keys()].sort());
    for (const [topic, list] of byTopic) assert.deepEqual(read.byTopic.get(topic), list, `${topic} in ${compression}`);
    sizes.set(compression, read.bytes.length);
  }
  assert.ok(sizes.get("zstd") < sizes.get("none") / 3 && sizes.get("lz4") < sizes.get("none") / 2,
            JSON.stringify([...sizes]));

  // Cut inside a record, as by kill -9: what is whole is exported, and is still a whole MCAP file.
  const bytes = fs.readFileSync(recording);
  const torn = path.join(work, "torn.rec");
  const header = 36 + 4 * 12 + 4;
  fs.writeFileSync(torn, bytes.subarray(0, header + 160 * 700 + 77));
  const cut = exportBoth(torn);
  const tornRead = await checkFile(cut.mcapPath);
  checkCounts(tornRead.byTopic, cut.csv);
  // The simulator's true poses are records of their own among the exchanges (type byte 1).
  let exchangesBeforeCut = 0;
  for (let n = 0; n < 700; ++n) {
    exchangesBeforeCut += bytes[header + 160 * n] === 1 ? 1 : 0;
  }
  assert.ok(exchangesBeforeCut > 600);
  assert.equal(tornRead.byTopic.get("/exchange").length, exchangesBeforeCut);
});

test("the crafted recordings export what their readers keep, as valid MCAP files", async () => {
  const files = fs.readdirSync(craftedDir).filter((f) => f.endsWith(".rec") && !f.startsWith("header-"));
  assert.ok(files.length >= 10);
  for (const name of files) {
    const copy = path.join(work, name);
    fs.copyFileSync(path.join(craftedDir, name), copy);
    const { csv, mcapPath } = exportBoth(copy);
    const { byTopic } = await checkFile(mcapPath);
    assert.equal(byTopic.get("/exchange").length, csv.filter((r) => r.row === "command").length, name);
    if (name === "registrations.rec") {
      // Two changes after the robots at the start; forty robots and then two are given channels.
      assert.deepEqual(byTopic.get("/log").map((l) => l.data.message.split(":")[0]),
                       ["recording started with 6 robots registered", "registered 40 robots", "registered 2 robots"]);
      assert.equal([...byTopic.keys()].filter((t) => t.endsWith("/state")).length, 6 + 40 + 2);
    } else if (name === "shrink-written-by-1-1.rec") {
      // The exchange under way during the shrink still reads against the eight robots it served.
      assert.equal(byTopic.get("/exchange").length, 4);
      assert.equal(byTopic.get("/robot_3007/state").filter((s) => s.data.kind !== undefined).length, 1);
    } else {
      checkCounts(byTopic, csv);
    }
    if (name === "poses-and-timeouts.rec") {
      // The good records only: the latest pose of each registered robot, in robot index order.
      const camera = byTopic.get("/robots/poses/camera");
      assert.equal(camera.length, 1);
      const xy = camera[0].data.poses.map((p) => [p.position.x, p.position.y]);
      assert.deepEqual(xy.slice(0, 3), [[0, 0], [0.0015, 0.0025], [0.02, -0.011]]);
      const truth = byTopic.get("/robots/poses/true");
      assert.equal(truth.length, 1);
      assert.deepEqual(truth[0].data.poses.slice(0, 3).map((p) => [p.position.x, p.position.y]),
                       [[0.5, 0.6], [0.7, 0.8], [0, 0]]);
      assert.deepEqual(byTopic.get("/log").filter((l) => l.data.level === 3).map((l) => l.data.message),
                       ["robot 3001 stopped by the command timeout", "robot 3005 stopped by the command timeout"]);
    }
    if (name === "gaps.rec") {
      assert.deepEqual(byTopic.get("/log").slice(1).map((l) => l.data.level), [3, 3]);
    }
  }
});

test("a foreign file is refused with one line and no MCAP file is made", () => {
  const foreign = path.join(work, "picture.png");
  fs.writeFileSync(foreign, Buffer.from("89504e470d0a1a0a0000000d49484452", "hex"));
  const out = path.join(work, "never.mcap");
  const run = runExport(foreign, "--mcap", out);
  assert.equal(run.status, 1);
  assert.equal(run.stderr, `morvik-export: ${foreign}: not a morvik-link recording (unknown header)\n`);
  assert.equal(fs.existsSync(out), false);
});
