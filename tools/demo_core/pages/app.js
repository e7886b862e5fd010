// Demo page of the stand-in core: exercises every channel of the shell bridge,
// records itself with rrweb and replays recordings opened from disk.
'use strict';

const shell = window.norvaleShell;
const log = (text) => {
  const item = document.createElement('li');
  item.textContent = text;
  document.getElementById('log').prepend(item);
};

async function call(channel, ...args) {
  try {
    const answer = await shell.invoke(channel, ...args);
    log(`${channel} → ${JSON.stringify(answer)}`);
    return answer;
  } catch (error) {
    log(`${channel} ✗ ${error && error.message ? error.message : error}`);
    return undefined;
  }
}

function isReplay() {
  return location.hash.startsWith('#/replay-session');
}

function showView() {
  document.getElementById('main-view').hidden = isReplay();
  document.getElementById('replay-view').hidden = !isReplay();
  document.getElementById('title').textContent = isReplay() ? 'Norvale replay' : 'Norvale demo core';
  if (isReplay()) takeImport();
}

// m:ss, or h:mm:ss from an hour on.
function clock(ms) {
  const seconds = Math.floor(Math.max(ms, 0) / 1000);
  const [h, m, s] = [Math.floor(seconds / 3600), Math.floor(seconds / 60) % 60, seconds % 60];
  const pad = (n) => String(n).padStart(2, '0');
  return h ? `${h}:${pad(m)}:${pad(s)}` : `${m}:${pad(s)}`;
}

function showProgress(playedMs, totalMs, skipping) {
  const bar = document.getElementById('replay-progress');
  bar.max = Math.max(totalMs, 1);
  bar.value = playedMs;
  document.getElementById('replay-time').textContent =
    `${clock(playedMs)} / ${clock(totalMs)}` + (skipping ? ' · skipping idle time' : '');
}

async function takeImport() {
  const query = new URLSearchParams(location.hash.split('?')[1] || '');
  const key = query.get('importKey');
  const state = document.getElementById('replay-state');
  document.getElementById('replay-progress-row').hidden = true;
  if (!key) {
    state.textContent = `Replay of session ${query.get('id') || '(none)'}`;
    return;
  }
  state.textContent = 'Replaying…';
  try {
    const replay = await norvaleRecording.replay(shell, key, document.getElementById('replayer'), {
      onProgress(playedMs, totalMs, skipping) {
        document.getElementById('replay-progress-row').hidden = false;
        showProgress(playedMs, totalMs, skipping);
      },
    });
    if (replay.interrupted) return;  // the next recording's replay owns the page now
    state.textContent = !replay.taken
      ? 'Nothing to import (already taken or expired)'
      : `Replayed ${replay.eventCount} events` +
        (replay.warnings.length ? ` with ${replay.warnings.length} warnings: ${replay.warnings[0]}` : '');
  } catch (error) {
    state.textContent = `The replayer refused this recording: ${error && error.message ? error.message : error}`;
  }
}

function startRecording() {
  const state = document.getElementById('recording-state');
  // The count changes with every event: recorded, each change would be one more event.
  norvaleRecording.start((event, count) => { state.textContent = `Recording this page: ${count} events`; },
    { unrecorded: '#recording-state' });
}

if (!shell) {
  document.getElementById('bridge-state').textContent = 'Open this page in norvale-shell to use the bridge.';
} else {
  document.getElementById('bridge-state').textContent =
    `core ${shell.coreUrl} · platform ${shell.platform} · locale ${shell.bootstrapLocale}`;
  for (const button of document.querySelectorAll('button[data-channel]')) {
    button.addEventListener('click', () => call(button.dataset.channel));
  }
  document.getElementById('copy').onclick = () =>
    call('app:writeClipboardText', document.getElementById('clipboard-text').value);
  document.getElementById('open-url').onclick = () =>
    call('app:openExternalUrl', document.getElementById('url').value);
  document.getElementById('open-replay').onclick = () => call('app:openReplayWindow', { id: 'demo-1' });
  document.getElementById('export-recording').onclick = async () => {
    const count = norvaleRecording.eventCount;
    try {
      const answer = await norvaleRecording.export(shell);
      log(answer.canceled ? 'export canceled' : `exported ${count} events to ${answer.filePath}`);
    } catch (error) {
      log(`export ✗ ${error && error.message ? error.message : error}`);
    }
  };
  document.getElementById('open-recording').onclick = () =>
    call('app:openLocalRecordingFile', { locale: shell.bootstrapLocale });
  document.getElementById('rebuild-menu').onclick = () => call('app:rebuildMenu', {
    menus: [
      { type: 'submenu', label: 'Norvale', children: [
        { label: 'About Norvale', channel: 'menu:about' },
        { type: 'separator' },
        { type: 'predefined', role: 'quit' },
      ] },
      { type: 'submenu', label: 'Demo', children: [
        { label: 'Say hello', channel: 'menu:hello', args: ['from the menu', 1], accelerator: 'Cmd+Shift+H' },
      ] },
      { type: 'submenu', label: 'Edit', children: [
        { type: 'predefined', role: 'cut' },
        { type: 'predefined', role: 'copy' },
        { type: 'predefined', role: 'paste' },
        { type: 'predefined', role: 'selectAll' },
      ] },
    ],
  });
  shell.on('menu:hello', (payload) => log(`menu:hello ${JSON.stringify(payload)}`));
  shell.on('menu:about', () => log('menu:about'));
  shell.on('menu:file-preferences', () => log('menu:file-preferences'));
  // Frameless windows: the page's own title bar moves the window.
  document.getElementById('titlebar').addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target.closest('button')) return;
    const api = window.__TRELLIS__;
    if (api && api.core) api.core.invoke('plugin:window|start_dragging').catch(() => {});
  });
  window.addEventListener('hashchange', showView);
  if (!isReplay()) startRecording();
  showView();
}
