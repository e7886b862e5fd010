// Trellis relay: runs in the framework's own script world of the top frame only,
// the one place that can reach the native message handler. It carries page
// commands from the page API (main world) to the handler and the answers back,
// and hands events from the application to the page API.
(function () {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.trellis;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);

  function answer(text) {
    window.dispatchEvent(new CustomEvent('trellis:reply', { detail: text }));
  }

  // A command is "<id>:<JSON command name>\n<JSON arguments>".
  window.addEventListener('trellis:invoke', function (e) {
    const detail = e.detail;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    if (colon <= 0) return;
    e.preventDefault();
    const id = detail.slice(0, colon);
    post(detail.slice(colon + 1)).then(function (text) {
      answer(id + ':1:' + text);
    }, function (err) {
      answer(id + ':0:' + (err && err.message !== undefined ? err.message : String(err)));
    });
  }, true);

  // Called by the application (in this world) with the event's JSON text.
  window.__trellisDeliver = function (text) {
    window.dispatchEvent(new CustomEvent('trellis:event', { detail: text }));
  };
})();
