// The live view: one snapshot of the swarm per event from /events, drawn into the arena and the
// table. Elements are made once per robot and then only updated, so 100 robots at 10 Hz stay cheap.
'use strict';

(() => {
  const SVG = 'http://www.w3.org/2000/svg';
  const WEAK_BELOW = 80;          // link quality in percent the server calls "weak" (the plot's line)
  const PLOT_US = 60e6;           // the link plot covers the last minute
  const ROBOT_RADIUS_MM = 37;     // the robots are 74 mm across
  const PROX_FULL = 1023;         // a proximity reading this high fills its bar
  const PLOT_W = 120, PLOT_H = 22;

  const arenaSvg = document.getElementById('arena');
  const field = document.getElementById('field');
  const discs = document.getElementById('discs');
  const tbody = document.querySelector('#robots tbody');
  const statusEl = document.getElementById('status');
  const sourceEl = document.getElementById('source');
  const countEl = document.getElementById('count');
  const baseStationEl = document.getElementById('base-station');
  const rateEl = document.getElementById('rate');

  const robots = new Map(); // address -> the robot's elements and link history
  let source = null;
  let geometry = null;      // the simulated arena, or null when showing odometry
  let extent = null;        // odometry: the area shown so far, in mm (only grows)
  let latestUs = 0;
  let pending = null;
  let drawScheduled = false;
  let drawn = 0;
  let drawMs = 0;

  function make(ns, tag, attrs, parent) {
    const e = ns ? document.createElementNS(ns, tag) : document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    if (parent) parent.appendChild(e);
    return e;
  }

  function setText(e, text) {
    if (e.textContent !== text) e.textContent = text;
  }

  function setAttr(e, name, value) {
    if (e.getAttribute(name) !== value) e.setAttribute(name, value);
  }

  // Screen y grows downwards, the arena's y upwards.
  function screenY(y) {
    return geometry ? geometry.side_mm - y : -y;
  }

  function drawField() {
    field.replaceChildren();
    if (geometry) {
      const s = geometry.side_mm;
      const [x0, y0, x1, y1] = geometry.charger_mm;
      make(SVG, 'rect', {class: 'charger', x: x0, y: s - y1, width: x1 - x0, height: y1 - y0}, field);
      make(SVG, 'circle', {class: 'ring', cx: geometry.ring_centre_mm[0], cy: s - geometry.ring_centre_mm[1],
                           r: geometry.ring_radius_mm}, field);
      make(SVG, 'rect', {class: 'wall', x: 0, y: 0, width: s, height: s}, field);
      arenaSvg.setAttribute('viewBox', `-20 -20 ${s + 40} ${s + 40}`);
    } else {
      extent = null;
    }
  }

  // Odometry has no walls: show every robot, on a 100 mm grid, in an area that only grows so that
  // the picture does not jump.
  function fitOdometry(list) {
    let e = extent || {x0: -500, y0: -500, x1: 500, y1: 500};
    for (const r of list) {
      if (r.x === null) continue;
      const m = 150;
      e = {x0: Math.min(e.x0, r.x - m), y0: Math.min(e.y0, r.y - m), x1: Math.max(e.x1, r.x + m), y1: Math.max(e.y1, r.y + m)};
    }
    if (extent && e.x0 === extent.x0 && e.y0 === extent.y0 && e.x1 === extent.x1 && e.y1 === extent.y1) return;
    extent = e;
    const side = Math.max(e.x1 - e.x0, e.y1 - e.y0);
    arenaSvg.setAttribute('viewBox', `${e.x0} ${-e.y1} ${side} ${side}`);
    field.replaceChildren();
    for (let x = Math.ceil(e.x0 / 100) * 100; x <= e.x0 + side; x += 100)
      make(SVG, 'line', {class: 'grid', x1: x, y1: -e.y1, x2: x, y2: -e.y1 + side}, field);
    for (let y = Math.floor(e.y1 / 100) * 100; y >= e.y1 - side; y -= 100)
      make(SVG, 'line', {class: 'grid', x1: e.x0, y1: -y, x2: e.x0 + side, y2: -y}, field);
  }

  function addRobot(address) {
    const disc = make(SVG, 'g', {class: 'robot', 'data-address': address}, discs);
    const body = make(SVG, 'circle', {class: 'body', r: ROBOT_RADIUS_MM}, disc);
    const heading = make(SVG, 'line', {class: 'heading', x1: 0, y1: 0, x2: ROBOT_RADIUS_MM, y2: 0}, disc);
    // A stop sign on the disc while the command timeout holds the robot.
    const s = ROBOT_RADIUS_MM * 0.45;
    make(SVG, 'rect', {class: 'timeout-mark', x: -s, y: -s, width: 2 * s, height: 2 * s}, disc);
    const label = make(SVG, 'text', {y: -ROBOT_RADIUS_MM - 8}, disc);
    label.textContent = address;

    const row = make(null, 'tr', {'data-address': address}, tbody);
    const cells = {};
    for (const name of ['address', 'state', 'battery', 'link', 'plot', 'prox', 'flags']) {
      cells[name] = make(null, 'td', {class: name}, row);
    }
    cells.address.textContent = address;
    const batteryBar = make(null, 'span', {class: 'battery'}, cells.battery);
    const batteryFill = make(null, 'i', {}, batteryBar);
    const batteryText = make(null, 'span', {}, cells.battery);
    cells.link.classList.add('num');
    const plot = make(null, 'canvas', {class: 'plot', width: PLOT_W, height: PLOT_H}, cells.plot);
    const prox = make(null, 'span', {class: 'prox'}, cells.prox);
    const proxBars = [];
    for (let k = 0; k < 8; ++k) proxBars.push(make(null, 'i', {}, prox));

    const robot = {disc, body, heading, row, cells, batteryBar, batteryFill, batteryText, plot, proxBars,
                   history: [], state: null, flagsKey: null};
    robots.set(address, robot);
    return robot;
  }

  function removeRobot(address) {
    const robot = robots.get(address);
    robot.disc.remove();
    robot.row.remove();
    robots.delete(address);
  }

  function updateRobot(robot, r, timeUs) {
    if (r.x === null) {
      setAttr(robot.disc, 'display', 'none');
    } else {
      robot.disc.removeAttribute('display');
      setAttr(robot.disc, 'transform', `translate(${r.x.toFixed(1)} ${screenY(r.y).toFixed(1)})`);
      setAttr(robot.heading, 'transform', `rotate(${(-r.heading).toFixed(1)})`);
    }
    const [red, green, blue] = r.rgb.map((v) => Math.round((Math.min(v, 100) * 255) / 100));
    setAttr(robot.body, 'fill', red + green + blue === 0 ? '#bbbbbb' : `rgb(${red},${green},${blue})`);

    // The server judges the state; the page only shows it (a word in the table, a colour on both).
    if (r.state !== robot.state) {
      for (const e of [robot.disc, robot.row]) {
        if (robot.state) e.classList.remove(robot.state);
        e.classList.add(r.state);
      }
      robot.state = r.state;
      setText(robot.cells.state, r.state);
    }
    robot.disc.classList.toggle('sleeping', r.sleeping);
    robot.disc.classList.toggle('timed-out', r.timed_out);

    // A robot never heard from has no readings: its zeros would read as a flat battery and a
    // pressed button.
    const heard = r.last_reply_age_ms !== null;
    robot.batteryFill.style.width = heard ? `${Math.max(0, Math.min(100, r.battery_percent))}%` : '0%';
    robot.batteryBar.classList.toggle('low', heard && r.battery_percent < 20);
    setText(robot.batteryText, heard ? `${r.battery_percent} %` : '-');
    setText(robot.cells.link, `${Math.round(r.link_quality)} %`);
    for (let k = 0; k < 8; ++k) {
      const h = `${Math.round(16 * Math.max(0, Math.min(1, r.proximity[k] / PROX_FULL)))}px`;
      if (robot.proxBars[k].style.height !== h) robot.proxBars[k].style.height = h;
    }
    const flags = [];
    if (r.timed_out) flags.push('command timeout');
    if (heard && r.flags_rx & 0x01) flags.push('charging');
    if (heard && r.flags_rx & 0x04) flags.push('charged');
    if (heard && !(r.flags_rx & 0x02)) flags.push('button pressed'); // the robot sends bit 1 while it is not pressed
    if (r.sleeping) flags.push('sleeping');
    const key = flags.join(' ');
    if (key !== robot.flagsKey) {
      robot.flagsKey = key;
      robot.cells.flags.replaceChildren(...flags.map((f) => {
        const s = make(null, 'span', {class: f === 'command timeout' ? 'flag timeout' : 'flag'});
        s.textContent = f;
        return s;
      }));
    }

    robot.history.push([timeUs, r.link_quality]);
    while (robot.history.length && robot.history[0][0] < timeUs - PLOT_US) robot.history.shift();
  }

  function drawPlot(robot) {
    const ctx = robot.plot.getContext('2d');
    ctx.clearRect(0, 0, PLOT_W, PLOT_H);
    const y = (q) => PLOT_H - 1 - (Math.max(0, Math.min(100, q)) / 100) * (PLOT_H - 2);
    ctx.strokeStyle = '#e0b0b0';
    ctx.beginPath();
    ctx.moveTo(0, y(WEAK_BELOW));
    ctx.lineTo(PLOT_W, y(WEAK_BELOW));
    ctx.stroke();
    if (robot.history.length === 0) return;
    ctx.strokeStyle = robot.state === 'silent' ? '#d21f1f' : '#3b6fb6';
    ctx.beginPath();
    robot.history.forEach(([t, q], n) => {
      const x = PLOT_W * (1 - (latestUs - t) / PLOT_US);
      n === 0 ? ctx.moveTo(x, y(q)) : ctx.lineTo(x, y(q));
    });
    ctx.stroke();
  }

  function draw(snap) {
    if (snap.source !== source) {
      source = snap.source;
      geometry = null;
      if (source === 'sim') {
        geometry = {side_mm: snap.arena_mm, ring_centre_mm: [snap.arena_mm / 2, snap.arena_mm / 2],
                    ring_radius_mm: 0, charger_mm: [0, 0, 0, 0]};
        fetch('/api/arena').then((r) => r.json()).then((g) => {
          if (source === 'sim') {
            geometry = g;
            drawField();
          }
        });
      }
      drawField();
      setText(sourceEl, source === 'sim' ? 'simulated arena, true positions' : 'positions from odometry');
    }
    // A replay that jumps back starts the link plots afresh.
    if (snap.time_us < latestUs) robots.forEach((robot) => { robot.history.length = 0; });
    latestUs = snap.time_us;
    if (snap.mode && snap.mode !== 'live') {
      setText(statusEl, snap.mode);
      statusEl.className = `status ${snap.mode}`;
    }
    const seen = new Set();
    for (const r of snap.robots) {
      const robot = robots.get(r.address) || addRobot(r.address);
      updateRobot(robot, r, snap.time_us);
      seen.add(r.address);
    }
    for (const address of [...robots.keys()]) {
      if (!seen.has(address)) removeRobot(address);
    }
    if (source !== 'sim') fitOdometry(snap.robots);
    setText(countEl, `${snap.answering} of ${snap.registered} robots answering`);
    countEl.classList.toggle('bad', snap.answering < snap.registered);
    setText(rateEl, `${Math.round(snap.exchanges_per_s)} exchanges/s`);
    if ('base_station' in snap) {
      const texts = {0: 'base station open', 1: 'base station not opened', 2: 'base station lost'};
      setText(baseStationEl, texts[snap.base_station] || `base station state ${snap.base_station}`);
      baseStationEl.classList.toggle('bad', snap.base_station !== 0);
    }
    document.body.dataset.timeUs = snap.time_us;
    document.dispatchEvent(new CustomEvent('morvik-snapshot', {detail: snap}));
  }

  // Draw at most once per frame; a hidden tab keeps only the newest snapshot.
  function receive(snap) {
    pending = snap;
    if (drawScheduled) return;
    drawScheduled = true;
    requestAnimationFrame(() => {
      drawScheduled = false;
      const snapNow = pending;
      pending = null;
      if (snapNow) {
        const started = performance.now();
        draw(snapNow);
        // What it costs, for the page bench: snapshots drawn and the time spent drawing them.
        drawn += 1;
        drawMs += performance.now() - started;
        document.body.dataset.drawn = drawn;
        document.body.dataset.drawMs = drawMs.toFixed(1);
      }
    });
  }

  setInterval(() => robots.forEach(drawPlot), 1000);

  const events = new EventSource('/events');
  events.onopen = () => {
    setText(statusEl, 'live');
    statusEl.className = 'status live';
  };
  events.onmessage = (e) => receive(JSON.parse(e.data));
  events.onerror = () => {
    setText(statusEl, 'connection lost, retrying');
    statusEl.className = 'status lost';
  };
})();
