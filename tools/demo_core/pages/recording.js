// Recording and replay with rrweb, the road the core's own pages take: the
// main page records itself, exports the events through the shell, and the
// replay page replays a recording the shell imported for it.
// Needs rrweb's browser bundle loaded first (global `rrweb`).
'use strict';

const norvaleRecording = (() => {
  let events = [];
  let stop = null;

  return {
    get eventCount() { return events.length; },

    // Starts a new recording of this document; `onEvent` sees each event.
    start(onEvent) {
      if (stop) stop();
      events = [];
      stop = rrweb.record({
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

    // Takes the import `key` from the shell and replays it inside `root`.
    // Resolves once the replay reached its end with what it saw:
    // {taken, eventCount, warnings, replayer}; a recording the Replayer
    // refuses rejects with its error.
    async replay(shell, key, root, { speed = 1 } = {}) {
      const answer = await shell.invoke('replay:takePendingImport', key);
      if (!answer || !answer.ok) return { taken: false, eventCount: 0, warnings: [], replayer: null };
      const recorded = answer.payload.rrweb;
      const warnings = [];
      root.replaceChildren();
      const replayer = new rrweb.Replayer(recorded, {
        root,
        speed,
        showWarning: true,
        logger: {
          log() {},
          warn: (...parts) => warnings.push(parts.map(String).join(' ')),
        },
      });
      const finished = new Promise((done) => replayer.on('finish', done));
      replayer.play();
      await finished;
      return { taken: true, eventCount: recorded.length, warnings, replayer };
    },
  };
})();
