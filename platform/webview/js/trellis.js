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
  const INVOKE_TEXT = 'trellis:invoke-text';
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

  // Long texts in the arguments (an exported recording) go to the relay on
  // their own, as they stand, and the arguments' JSON text holds
  // {"\u0000trellis:text": n} for the n-th of them: writing a text of
  // hundreds of megabytes into JSON would cost as much again as the page's
  // own work. Only arguments with few values are looked through.
  const LONG_TEXT = 1 << 18;
  const TEXT_MARKER = '\u0000trellis:text';
  const arrayOf = Array.isArray;
  const keysOf = Object.keys;
  const prototypeOf = Object.getPrototypeOf;
  const plainPrototype = Object.prototype;
  function indexIn(list, text) {
    for (let i = 0; i < list.length; i++) if (list[i] === text) return i;
    return -1;
  }
  function longTexts(args) {
    const found = [];
    let budget = 256;
    const visit = function (value, depth) {
      if (--budget < 0 || depth > 8) return false;
      if (typeof value === 'string') {
        if (value.length >= LONG_TEXT && indexIn(found, value) < 0) found[found.length] = value;
        return true;
      }
      if (value === null || typeof value !== 'object') return true;
      const array = arrayOf(value);
      if (!array && prototypeOf(value) !== plainPrototype) return true;
      const keys = array ? null : keysOf(value);
      const count = array ? value.length : keys.length;
      for (let i = 0; i < count; i++) {
        if (!visit(array ? value[i] : value[keys[i]], depth + 1)) return false;
      }
      return true;
    };
    return visit(args, 0) ? found : [];
  }

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      let body;
      let texts;
      try {
        const value = args === undefined ? {} : args;
        texts = longTexts(value);
        const marked = texts.length === 0 ? undefined : function (key, v) {
          if (typeof v !== 'string' || v.length < LONG_TEXT) return v;
          const index = indexIn(texts, v);
          return index < 0 ? v : { [TEXT_MARKER]: index };
        };
        body = writeJson(String(command)) + '\n' + writeJson(value, marked);
      } catch (err) {
        reject(String(err));
        return;
      }
      const id = nextCommandId++;
      pending.set(id, { resolve: resolve, reject: reject });
      for (let i = 0; i < texts.length; i++) dispatch(new CustomEventType(INVOKE_TEXT, { detail: texts[i] }));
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
