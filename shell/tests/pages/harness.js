// What every test page shares: which window it is in, a per-document id, and
// reporting to the test through the stand-in core.
'use strict';

const docId = Math.random().toString(36).slice(2);
const role = location.hash.startsWith('#/replay-session') ? 'replay' : 'main';

async function report(event, data) {
  await fetch('/report', {
    method: 'POST',
    body: JSON.stringify(Object.assign({ event, role, docId, hash: location.hash }, data || {})),
  });
}

// Resolves with the answer, or with {error: message} for a rejection.
async function attempt(channel, ...args) {
  try {
    return await window.norvaleShell.invoke(channel, ...args);
  } catch (e) {
    return { error: e && e.message !== undefined ? e.message : String(e) };
  }
}

// Waits until the test core has `count` reports named `event`.
async function waitForReport(event, count = 1, seconds = 60) {
  const deadline = Date.now() + seconds * 1000;
  while (Date.now() < deadline) {
    const text = await (await fetch('/reports?wait=0.2&count=1000')).text();
    const seen = text.split('\n').filter(Boolean).map(JSON.parse).filter((r) => r.event === event);
    if (seen.length >= count) return seen;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('timed out waiting for ' + event);
}

function loadScript(src) {
  return new Promise((loaded, failed) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = loaded;
    script.onerror = () => failed(new Error('cannot load ' + src));
    document.head.append(script);
  });
}

function bridgeShape() {
  const bridge = window.norvaleShell;
  return {
    members: bridge ? Object.keys(bridge) : null,
    coreUrl: bridge && bridge.coreUrl,
    platform: bridge && bridge.platform,
    bootstrapLocale: bridge && bridge.bootstrapLocale,
    globalUrl: window.__NORVALE_CORE_URL__,
    hosted: window.__NORVALE_CORE_HOSTED__,
  };
}

window.addEventListener('error', (e) => report('page-error', { message: String(e.message) }));
