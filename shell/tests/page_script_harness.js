// Runs the page script against a fake framework page API in Node and prints
// what a page would observe, as one JSON object.
'use strict';
const fs = require('fs');
const vm = require('vm');

const script = fs.readFileSync(process.argv[2], 'utf8');
const sent = [];
const listeners = {};
const unlistened = [];
let releaseRegistration;
const registrationGate = new Promise((resolve) => (releaseRegistration = resolve));

function makeWindow(withApi) {
  const window = {};
  if (withApi) {
    window.__TRELLIS__ = {
      core: {
        invoke(command, args) {
          sent.push({ command, args });
          return Promise.resolve('answer');
        },
      },
      event: {
        listen(name, handler) {
          return registrationGate.then(() => {
            (listeners[name] = listeners[name] || []).push(handler);
            return () => {
              unlistened.push(name);
              listeners[name] = listeners[name].filter((h) => h !== handler);
            };
          });
        },
      },
    };
  }
  return window;
}

function emit(name, payload) {
  for (const handler of listeners[name] || []) handler({ event: name, id: 1, payload });
}

async function main() {
  const out = {};
  const window = makeWindow(true);
  const warnings = [];
  const context = vm.createContext({ window, console: { warn: (...a) => warnings.push(a.map(String)) } });
  vm.runInContext(script, context);
  const bridge = window.norvaleShell;
  out.members = Object.keys(bridge);
  out.values = [bridge.coreUrl, bridge.platform, bridge.bootstrapLocale];
  out.globals = [window.__NORVALE_CORE_URL__, window.__NORVALE_CORE_HOSTED__];
  window.__NORVALE_CORE_URL__ = 'replaced';
  vm.runInContext(script, context);
  out.secondRunKeptReplacement = window.__NORVALE_CORE_URL__ === 'replaced' && window.norvaleShell === bridge;

  out.answer = await bridge.invoke('app:getVersion');
  await bridge.invoke('a:b', 1, { x: 2 }, [3]);
  out.sent = sent.slice();

  const seen = [];
  const unsubscribeEarly = bridge.on('menu:early', (p) => seen.push(['early', p]));
  unsubscribeEarly();  // before the registration completes
  bridge.on('menu:about', (p) => seen.push(['about', p]));
  bridge.once('menu:once', (p) => seen.push(['once', p]));
  releaseRegistration();
  await new Promise((r) => setTimeout(r, 10));
  emit('shell:menu:early', 1);
  emit('shell:menu:about', []);
  emit('shell:menu:once', 'first');
  // Events reach a page in tasks of their own, so the unlisten runs in between.
  await new Promise((r) => setTimeout(r, 0));
  emit('shell:menu:once', 'second');
  await new Promise((r) => setTimeout(r, 10));
  out.seen = seen;
  out.unlistened = unlistened.slice().sort();

  // Without the framework's page API.
  const bare = makeWindow(false);
  const bareWarnings = [];
  const bareContext = vm.createContext({ window: bare, console: { warn: (...a) => bareWarnings.push(a.map((x) => (x && x.message !== undefined ? x.message : String(x)))) } });
  vm.runInContext(script, bareContext);
  try {
    await bare.norvaleShell.invoke('app:getVersion');
    out.bareInvoke = 'resolved';
  } catch (e) {
    out.bareInvoke = [Boolean(e && e.constructor && e.constructor.name === "Error"), e.message];
  }
  bare.norvaleShell.send('x:y', 1);
  await new Promise((r) => setTimeout(r, 10));
  out.bareWarnings = bareWarnings;
  out.bareOn = typeof bare.norvaleShell.on('x', () => {});
  process.stdout.write(JSON.stringify(out));
}

main().catch((e) => {
  process.stdout.write(JSON.stringify({ failure: String(e && e.stack) }));
});
