// Trellis page API: page commands and events, for the top frame of every page.
//
// Commands and answers travel as text through a relay that lives in a script
// world of its own (relay.js): only that world can reach the native message
// handler, and only the top frame has it, so frames inside the page cannot
// call commands.
(function () {
  'use strict';
  if (window.__TRELLIS__) return;

  const INVOKE = 'trellis:invoke';
  const REPLY = 'trellis:reply';
  const REPLY_TEXT = 'trellis:reply-text';
  const EVENT = 'trellis:event';

  // Captured before the page's own scripts run, so a page that replaces them
  // later does not change how commands travel.
  const dispatch = EventTarget.prototype.dispatchEvent.bind(window);
  const CustomEventType = window.CustomEvent;
  const parseJson = JSON.parse;
  const writeJson = JSON.stringify;

  const pending = new Map();   // command id -> {resolve, reject}
  const handlers = new Map();  // handler id -> function(event)
  let nextCommandId = 1;
  let nextHandlerId = 1;

  // An answer comes as two events, one right after the other: "<id>:1" (JSON
  // text follows) or "<id>:0" (an error text follows), then the text itself,
  // which thus crosses unchanged: a big answer is never copied to prefix it.
  let answering = null;
  window.addEventListener(REPLY, function (e) {
    const detail = e.detail;
    answering = null;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    if (colon < 0) return;
    answering = { id: Number(detail.slice(0, colon)), ok: detail.slice(colon + 1) === '1' };
  }, true);
  window.addEventListener(REPLY_TEXT, function (e) {
    const reply = answering;
    answering = null;
    const text = e.detail;
    if (!reply || typeof text !== 'string') return;
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (!reply.ok) {
      call.reject(text);
      return;
    }
    let value;
    try {
      value = parseJson(text);
    } catch (err) {
      call.reject(String(err));
      return;
    }
    call.resolve(value);
  }, true);

  // An event is {"event": name, "targets": [[eventId, handlerId], ...], "payload": value}.
  window.addEventListener(EVENT, function (e) {
    const detail = e.detail;
    if (typeof detail !== 'string') return;
    let message;
    try {
      message = parseJson(detail);
    } catch (err) {
      return;
    }
    for (const [eventId, handlerId] of message.targets) {
      const handler = handlers.get(handlerId);
      if (!handler) continue;
      try {
        handler({ event: message.event, id: eventId, payload: message.payload });
      } catch (err) {
        console.error(err);
      }
    }
  }, true);

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      let body;
      try {
        body = writeJson(String(command)) + '\n' + writeJson(args === undefined ? {} : args);
      } catch (err) {
        reject(String(err));
        return;
      }
      const id = nextCommandId++;
      pending.set(id, { resolve: resolve, reject: reject });
      // The relay cancels the event it takes; an event nobody took means the
      // relay is missing.
      const taken = !dispatch(new CustomEventType(INVOKE, { detail: id + ':' + body, cancelable: true }));
      if (!taken) {
        pending.delete(id);
        reject('Trellis IPC relay unavailable');
      }
    });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') {
      return Promise.reject('the handler of event ' + event + ' is not a function');
    }
    const handlerId = nextHandlerId++;
    handlers.set(handlerId, handler);
    return invoke('plugin:event|listen', { event: event, target: { kind: 'Any' }, handler: handlerId })
      .then(function (eventId) {
        return function unlisten() {
          handlers.delete(handlerId);
          return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
        };
      }, function (reason) {
        handlers.delete(handlerId);
        throw reason;
      });
  }

  function once(event, handler) {
    let unlisten = null;
    let fired = false;
    const registration = listen(event, function (e) {
      if (fired) return;
      fired = true;
      if (unlisten) unlisten();
      handler(e);
    });
    return registration.then(function (fn) {
      unlisten = fn;
      if (fired) fn();
      return fn;
    });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', {
      target: target, event: event, payload: payload === undefined ? null : payload,
    });
  }

  Object.defineProperty(window, '__TRELLIS__', {
    value: Object.freeze({
      core: Object.freeze({ invoke: invoke }),
      event: Object.freeze({ listen: listen, once: once, emit: emit, emitTo: emitTo }),
    }),
    writable: false,
    enumerable: false,
    configurable: true,
  });
})();
