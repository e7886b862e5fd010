// Trellis URL opener: window.__TRELLIS__.shell.
(function () {
  'use strict';
  const trellis = window.__TRELLIS__;
  if (!trellis || trellis.shell) return;
  const invoke = trellis.core.invoke;

  Object.defineProperty(trellis, 'shell', {
    value: Object.freeze({
      // Opens a URL with the desktop's default handler, when the application's
      // opener setting allows it; resolves with null.
      open(path) {
        return invoke('plugin:shell|open', { path: String(path) });
      },
    }),
    enumerable: true,
  });
})();
