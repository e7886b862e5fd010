// The bridge between a core page and the shell. Runs at the start of every
// document of a shell window's top frame, before the page's own scripts.
(function () {
  if (window.norvaleShell) return;

  const coreUrl = __NORVALE_CORE_URL__;
  const platform = __NORVALE_PLATFORM__;
  const bootstrapLocale = __NORVALE_LOCALE__;

  // Looked up at every call: the framework's page API may be installed after us.
  function frameworkApi() {
    return window.__TRELLIS__;
  }

  function invoke(channel, ...args) {
    const api = frameworkApi();
    const commands = api && api.core;
    if (!commands || typeof commands.invoke !== 'function') {
      return Promise.reject(new Error('[norvaleShell] ' + __FRAMEWORK_NAME__ + ' IPC unavailable'));
    }
    return commands.invoke('shell_invoke', { channel: channel, args: args });
  }

  function send(channel, ...args) {
    invoke(channel, ...args).catch(function (reason) {
      console.warn('[norvaleShell] send failed', channel, reason);
    });
  }

  function on(channel, callback) {
    const api = frameworkApi();
    const events = api && api.event;
    if (!events || typeof events.listen !== 'function') {
      return function () {};
    }
    const registration = events.listen('shell:' + channel, function (event) {
      callback(event.payload);
    });
    return function () {
      registration.then(function (unlisten) {
        unlisten();
      });
    };
  }

  function once(channel, callback) {
    const unsubscribe = on(channel, function (payload) {
      unsubscribe();
      callback(payload);
    });
  }

  window.norvaleShell = {
    coreUrl: coreUrl,
    platform: platform,
    bootstrapLocale: bootstrapLocale,
    invoke: invoke,
    send: send,
    on: on,
    once: once,
  };
  window.__NORVALE_CORE_URL__ = coreUrl;
  window.__NORVALE_CORE_HOSTED__ = true;
})();
