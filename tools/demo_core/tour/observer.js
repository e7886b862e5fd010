// Added to the demo pages only for a scripted tour (server.py --with-script):
// tells the stand-in core what the page shows, so the tour can check each
// step and find the controls it clicks. It only reads the page: anything it
// wrote would land in the recording.
'use strict';

(() => {
  const docId = Math.random().toString(36).slice(2);
  const errors = [];
  let sent = '';
  let seq = 0;

  window.addEventListener('error', (event) => errors.push(String(event.message)));
  window.addEventListener('unhandledrejection', (event) => errors.push(String(event.reason)));

  const text = (id) => {
    const element = document.getElementById(id);
    return element && !element.closest('[hidden]') ? element.textContent : null;
  };

  // Centres of the visible controls in CSS pixels of the viewport, by id, or
  // by channel for the buttons that only name one.
  function controls() {
    const found = {};
    for (const element of document.querySelectorAll('button, input')) {
      const name = element.id || element.dataset.channel;
      const box = element.getBoundingClientRect();
      if (name && box.width > 0) found[name] = [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
    }
    return found;
  }

  // What the replay's frame shows of the recorded page.
  function replayed() {
    const frame = document.querySelector('#replayer iframe');
    const doc = frame && frame.contentDocument;
    const note = doc && doc.getElementById('note');
    return note ? { note: note.value } : null;
  }

  function snapshot() {
    const progress = document.getElementById('replay-progress');
    return {
      view: location.hash.startsWith('#/replay-session') ? 'replay' : 'main',
      hash: location.hash,
      texts: Object.fromEntries(['bridge-state', 'recording-state', 'replay-state', 'replay-time']
        .map((id) => [id, text(id)])),
      progress: progress && !progress.closest('[hidden]') ? [progress.value, progress.max] : null,
      note: document.getElementById('note').value,
      log: [...document.querySelectorAll('#log li')].slice(0, 20).map((item) => item.textContent),
      replayers: document.querySelectorAll('#replayer .replayer-wrapper').length,
      replayed: replayed(),
      viewport: [window.innerWidth, window.innerHeight, window.devicePixelRatio],
      controls: controls(),
      errors,
    };
  }

  // A report whenever something changed, at most five a second.
  setInterval(() => {
    const now = JSON.stringify(snapshot());
    if (now === sent) return;
    sent = now;
    fetch('/report', {
      method: 'POST',
      body: JSON.stringify({ event: 'page', docId, seq: ++seq, at: Date.now(), ...JSON.parse(now) }),
    }).catch(() => {});
  }, 200);
})();
