// Trellis native dialogs: window.__TRELLIS__.dialog.
//
// options: { title, defaultPath, filters: [{ name, extensions: ['txt', '*'] }] }
// Each panel resolves with the chosen path, or null when the user cancels.
(function () {
  'use strict';
  const trellis = window.__TRELLIS__;
  if (!trellis || trellis.dialog) return;
  const invoke = trellis.core.invoke;

  Object.defineProperty(trellis, 'dialog', {
    value: Object.freeze({
      save(options) {
        return invoke('plugin:dialog|save', { options: options || {} });
      },
      open(options) {
        return invoke('plugin:dialog|open', { options: options || {} });
      },
    }),
    enumerable: true,
  });
})();
