// Trellis URL opener: window.__TRELLIS__.shell.
(function () {
  'use strict';
  const trellis = window.__TRELLIS__;
  if (!trellis || trellis.shell) return;
  const invoke = trellis.core.invoke;

  // The page API object is frozen; it is replaced by a copy that adds this part.
  const api = Object.assign({}, trellis);
  api.shell = Object.freeze({
    // Opens a URL with the desktop's default handler, when the application's
    // opener setting allows it; resolves with null.
    open(path) {
      return invoke('plugin:shell|open', { path: String(path) });
    },
  });
  Object.defineProperty(window, '__TRELLIS__', {
    value: Object.freeze(api),
    writable: false,
    enumerable: false,
    configurable: true,
  });
})();
