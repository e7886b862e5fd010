// Trellis clipboard service: window.__TRELLIS__.clipboardManager.
(function () {
  'use strict';
  const trellis = window.__TRELLIS__;
  if (!trellis || trellis.clipboardManager) return;
  const invoke = trellis.core.invoke;

  Object.defineProperty(trellis, 'clipboardManager', {
    value: Object.freeze({
      // Puts plain text on the system clipboard; resolves with null.
      writeText(text) {
        return invoke('plugin:clipboard-manager|write_text', { text: String(text) });
      },
    }),
    enumerable: true,
  });
})();
