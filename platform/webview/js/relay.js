// Trellis relay: runs in the framework's own script world of the top frame only,
// the one place that can reach the native message handler. It carries page
// commands from the page API (main world) to the handler and the answers back,
// and hands events from the application to the page API.
(function () {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.trellis;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);

  // The id and outcome go first and the text on its own right after, so the
  // text crosses as it came: a big answer is never copied to prefix it.
  function answer(id, ok, text) {
    window.dispatchEvent(new CustomEvent('trellis:reply', { detail: id + (ok ? ':1' : ':0') }));
    window.dispatchEvent(new CustomEvent('trellis:reply-text', { detail: text }));
  }

  // A big answer comes as "#pieces <token> <count>"; "#piece <token> <index>"
  // sent back gives each piece. A few pulls stay in flight so both processes
  // work at once. JSON text never starts with "#" (or "!", an error text):
  // every other reply is the answer itself.
  const PULLS_IN_FLIGHT = 4;
  // Concatenated, not joined: the engine keeps the pieces as they are until
  // the page parses the text, which then copies them once.
  function joined(pieces) {
    let text = '';
    for (const piece of pieces) text += piece;
    return text;
  }
  function whole(text) {
    if (text.charCodeAt(0) !== 35 /* # */) return text;
    const header = text.slice('#pieces '.length).split(' ');
    const pull = '#piece ' + header[0] + ' ';
    const count = Number(header[1]);
    const pieces = new Array(count);
    return new Promise(function (resolve, reject) {
      let asked = 0;
      let arrived = 0;
      const ask = function () {
        const index = asked++;
        post(pull + index).then(function (piece) {
          pieces[index] = piece;
          if (++arrived === count) resolve(joined(pieces));
          else if (asked < count) ask();
        }, reject);
      };
      for (let i = 0; i < PULLS_IN_FLIGHT && i < count; ++i) ask();
    });
  }

  // A command is "<id>:<JSON command name>\n<JSON arguments>".
  window.addEventListener('trellis:invoke', function (e) {
    const detail = e.detail;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    if (colon <= 0) return;
    e.preventDefault();
    const id = detail.slice(0, colon);
    post(detail.slice(colon + 1)).then(function (reply) {
      // An error text comes as "!" and the text: a rejection's message would
      // end at the text's first U+0000.
      if (reply.charCodeAt(0) === 33 /* ! */) return { ok: false, text: reply.slice(1) };
      return Promise.resolve(whole(reply)).then(function (text) {
        return { ok: true, text: text };
      });
    }).then(function (outcome) {
      answer(id, outcome.ok, outcome.text);
    }, function (err) {
      answer(id, false, err && err.message !== undefined ? err.message : String(err));
    });
  }, true);

  // Called by the application (in this world) with the event's JSON text.
  window.__trellisDeliver = function (text) {
    window.dispatchEvent(new CustomEvent('trellis:event', { detail: text }));
  };
})();
