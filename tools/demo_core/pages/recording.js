// Recording and replay with rrweb, the road the core's own pages take: the
// main page records itself, exports the events through the shell, and the
// replay page replays a recording the shell imported for it.
// Needs rrweb's browser bundle loaded first (global `rrweb`).
'use strict';

const norvaleRecording = (() => {
  let events = [];
  let stopRecording = null;
  // The replay on screen: {replayer, root, timer, settle}; it stays after its
  // end, so its last frame can be looked at.
  let current = null;
  let latest = 0;  // counts calls of replay, so a slow import cannot outrun a newer one

  // Why a recording cannot be replayed, in words a person can act on, or ''.
  // rrweb itself only says so for too few events; for the rest it would show
  // an empty frame without a word.
  function refusal(recorded) {
    if (!Array.isArray(recorded)) return 'its events are not a list';
    if (recorded.length < 2) {
      return `it holds ${recorded.length} event${recorded.length === 1 ? '' : 's'}, ` +
        'and a replay needs at least 2';
    }
    const odd = recorded.findIndex((event) => !event || typeof event !== 'object' ||
      typeof event.type !== 'number' || typeof event.timestamp !== 'number');
    if (odd >= 0) return `event ${odd + 1} is not an rrweb event (it needs a numeric "type" and "timestamp")`;
    if (!recorded.some((event) => event.type === rrweb.EventType.FullSnapshot)) {
      return 'it has no full snapshot of the page (an event of type 2), so there is nothing to show';
    }
    return '';
  }

  // Takes the replay off the screen: its timers stop and its frame goes, and
  // whoever waits for its end learns that it was interrupted (settling a
  // replay that already finished changes nothing).
  function stopReplay() {
    if (!current) return;
    const { replayer, root, timer, settle } = current;
    current = null;
    clearInterval(timer);
    try {
      replayer.destroy();
    } catch (error) {
      // Someone emptied the root already; the replayer is paused all the same.
    }
    root.replaceChildren();
    settle(true);
  }

  return {
    get eventCount() { return events.length; },

    // Starts a new recording of this document. `onEvent` sees each event;
    // whatever matches `unrecorded` (a CSS selector) stays out of the
    // recording, so a page can show its own bookkeeping without every
    // update being recorded as one more event.
    start(onEvent, { unrecorded } = {}) {
      if (stopRecording) stopRecording();
      events = [];
      stopRecording = rrweb.record({
        blockSelector: unrecorded,
        emit(event) {
          events.push(event);
          if (onEvent) onEvent(event, events.length);
        },
      });
    },

    // Asks the shell to save the events as JSON; resolves with its answer
    // ({canceled, filePath}) and rejects with the shell's error text.
    export(shell, { fileName = 'norvale-recording.json', reveal = true } = {}) {
      return shell.invoke('app:saveTextFile', {
        content: JSON.stringify(events),
        defaultFileName: fileName,
        filters: [{ name: 'rrweb recording', extensions: ['json'] }],
        reveal,
      });
    },

    // Takes the import `key` from the shell and replays it inside `root`,
    // in place of any replay already on screen. Idle stretches are skipped.
    // `onProgress(playedMs, totalMs, skipping)` is called a few times a
    // second while it plays. Resolves once the replay reached its end, or
    // another replay took its place, with
    // {taken, eventCount, warnings, replayer, interrupted};
    // a recording that cannot be replayed rejects with the reason.
    async replay(shell, key, root, { speed = 1, onProgress } = {}) {
      const ticket = ++latest;
      stopReplay();
      const answer = await shell.invoke('replay:takePendingImport', key);
      if (ticket !== latest) return { taken: false, eventCount: 0, warnings: [], replayer: null, interrupted: true };
      if (!answer || !answer.ok) return { taken: false, eventCount: 0, warnings: [], replayer: null };
      const recorded = answer.payload.rrweb;
      const reason = refusal(recorded);
      if (reason) throw new Error(reason);
      const warnings = [];
      root.replaceChildren();
      const replayer = new rrweb.Replayer(recorded, {
        root,
        speed,
        skipInactive: true,
        showWarning: true,
        logger: {
          log() {},
          warn: (...parts) => warnings.push(parts.map(String).join(' ')),
        },
      });
      const totalMs = replayer.getMetaData().totalTime;
      let skipping = false;
      replayer.on('skip-start', () => { skipping = true; });
      replayer.on('skip-end', () => { skipping = false; });
      const report = () => {
        if (onProgress) onProgress(Math.min(replayer.getCurrentTime(), totalMs), totalMs, skipping);
      };
      const ended = new Promise((settle) => {
        const timer = setInterval(report, 250);
        current = { replayer, root, timer, settle };
        replayer.on('finish', () => {
          clearInterval(timer);
          settle(false);
        });
      });
      try {
        replayer.play();
      } catch (error) {
        stopReplay();
        throw error;
      }
      report();
      const interrupted = await ended;
      if (!interrupted && onProgress) onProgress(totalMs, totalMs, false);
      return { taken: true, eventCount: recorded.length, warnings, replayer, interrupted };
    },
  };
})();
