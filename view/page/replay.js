// The replay's timeline: shown while the view plays back a recording (morvik-view --replay). It
// follows each snapshot the page draws and sends play, pause, seek and speed to the server as
// empty POSTs with the header X-Morvik-View, which a page of another origin cannot send.
'use strict';

(() => {
  const bar = document.getElementById('replay');
  const play = document.getElementById('replay-play');
  const position = document.getElementById('replay-position');
  const time = document.getElementById('replay-time');
  const speed = document.getElementById('replay-speed');
  let playing = false;
  let dragging = false; // the user holds the slider: snapshots do not move it meanwhile
  let seeking = false;  // a jump is on its way: the slider stays where the user put it
  // After a command's answer, snapshots taken before the command may still be on their way: the
  // bar shows none that contradicts the answer until one agrees with it (or two seconds passed).
  let expected = null;

  function clock(us) {
    const s = Math.max(0, us) / 1e6;
    const m = Math.floor(s / 60);
    return `${m}:${(s - 60 * m).toFixed(1).padStart(4, '0')}`;
  }

  function show(replay) {
    playing = replay.playing;
    bar.dataset.playing = playing;
    bar.dataset.timeUs = replay.time_us;
    bar.dataset.speed = replay.speed;
    play.textContent = playing ? 'pause' : 'play';
    if (position.max !== String(replay.duration_us)) position.max = replay.duration_us;
    if (!dragging && !seeking) position.value = replay.time_us;
    time.textContent = `${clock(replay.time_us)} of ${clock(replay.duration_us)}`;
    if (speed.value !== String(replay.speed)) {
      if (![...speed.options].some((o) => o.value === String(replay.speed))) {
        speed.add(new Option(`${replay.speed}×`, String(replay.speed)));
      }
      speed.value = String(replay.speed);
    }
  }

  function agrees(replay) {
    if (!expected) return true;
    const same = replay.playing === expected.state.playing && replay.speed === expected.state.speed &&
                 (replay.playing || replay.time_us === expected.state.time_us);
    if (same || performance.now() > expected.until) expected = null;
    return same || !expected;
  }

  async function command(path) {
    try {
      const reply = await fetch(`/api/control/${path}`, {method: 'POST', headers: {'X-Morvik-View': '1'}});
      if (reply.ok) {
        const state = await reply.json();
        expected = {state, until: performance.now() + 2000};
        seeking = false;
        show(state);
      }
    } finally {
      seeking = false;
    }
  }

  document.addEventListener('morvik-snapshot', (e) => {
    const snap = e.detail;
    bar.hidden = !snap.replay;
    if (snap.replay) {
      if (agrees(snap.replay)) show(snap.replay);
      bar.dataset.drawnUs = snap.replay.time_us; // the position of the snapshot the page shows
    }
  });
  play.addEventListener('click', () => command(playing ? 'pause' : 'play'));
  position.addEventListener('input', () => { dragging = true; });
  position.addEventListener('change', () => {
    dragging = false;
    seeking = true;
    command(`seek?time_us=${Math.round(Number(position.value))}`);
  });
  speed.addEventListener('change', () => command(`speed?x=${encodeURIComponent(speed.value)}`));
})();
