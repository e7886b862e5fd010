// Trellis native dialogs: window.__TRELLIS__.dialog.
//
// options: { title, defaultPath, filters: [{ name, extensions: ['txt', '*'] }] }
// Each panel resolves with the chosen path, or null when the user cancels.
(function () {
  'use strict';
  const trellis = window.__TRELLIS__;
  if (!trellis || trellis.dialog) return;
  const invoke = trellis.core.invoke;

  // The page API object is frozen; it is replaced by a copy that adds this part.
  const api = Object.assign({}, trellis);
  api.dialog = Object.freeze({
    save(options) {
      return invoke('plugin:dialog|save', { options: options || {} });
    },
    open(options) {
      return invoke('plugin:dialog|open', { options: options || {} });
    },
  });
  Object.defineProperty(window, '__TRELLIS__', {
    value: Object.freeze(api),
    writable: false,
    enumerable: false,
    configurable: true,
  });
})();
