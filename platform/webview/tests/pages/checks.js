// Shared by the test pages: report a result to the test server, and turn a
// promise into a plain record of its outcome.
window.post = function (name, value) {
  return fetch('/result/' + name, { method: 'POST', body: JSON.stringify(value) });
};
window.outcome = async function (promise) {
  try {
    return { ok: true, value: await promise };
  } catch (e) {
    return { ok: false, error: typeof e === 'string' ? e : String(e), type: typeof e };
  }
};
