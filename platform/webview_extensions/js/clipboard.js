// Trellis clipboard service: window.__TRELLIS__.clipboardManager.
(function () {
  'use strict';
  const trellis = window.__TRELLIS__;
  if (!trellis || trellis.clipboardManager) return;
  const invoke = trellis.core.invoke;

  // The page API object is frozen; it is replaced by a copy that adds this part.
  const api = Object.assign({}, trellis);
  api.clipboardManager = Object.freeze({
    // Puts plain text on the system clipboard; resolves with null.
    writeText(text) {
      return invoke('plugin:clipboard-manager|write_text', { text: String(text) });
    },
  });
  Object.defineProperty(window, '__TRELLIS__', {
    value: Object.freeze(api),
    writable: false,
    enumerable: false,
    configurable: true,
  });
})();
