// Trellis relay: runs in the framework's own script world of the top frame only,
// the one place that can reach the native message handler. It carries page
// commands from the page API (main world) to the handler and the answers back,
// and hands events from the application to the page API.
(function () {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.trellis;
  if (!handler) return;
  const postMessage = handler.postMessage.bind(handler);
  // The application gives every reply as the message of a rejection that
  // begins with "=": a text, unlike a value, needs no JavaScript context on
  // the application's side (see its reply sink). Any other outcome is
  // WebKit's own: a rejection of its own, or undefined for a reply never given.
  function post(message) {
    return postMessage(message).then(function () {
      throw new Error('no reply to the page command');
    }, function (err) {
      const text = err && err.message;
      if (typeof text === 'string' && text.charCodeAt(0) === 61 /* = */) return text.slice(1);
      throw err;
    });
  }

  // The id and outcome go first and the text on its own right after, so the
  // text crosses as it came: a big answer is never copied to prefix it.
  function answer(id, ok, text) {
    window.dispatchEvent(new CustomEvent('trellis:reply', { detail: id + (ok ? ':1' : ':0') }));
    window.dispatchEvent(new CustomEvent('trellis:reply-text', { detail: text }));
  }

  // A big answer comes as "#pieces <token> <count>"; "#piece <token> <index>"
  // sent back gives each piece. Pulls stay in flight so both processes work
  // at once: with eight the application's main thread has the next pieces
  // asked for while this process takes one (four left it waiting). JSON text
  // never starts with "#" (or "!", an error text): every other reply is the
  // answer itself.
  const PULLS_IN_FLIGHT = 8;
  // Concatenated, not joined: the engine keeps the pieces as they are until
  // the page parses the text, which then copies them once.
  function joined(pieces) {
    let text = '';
    for (const piece of pieces) text += piece;
    return text;
  }
  function whole(text) {
    if (text.charCodeAt(0) !== 35 /* # */) return text;
    const header = text.slice('#pieces '.length).split(' ');
    const pull = '#piece ' + header[0] + ' ';
    const count = Number(header[1]);
    const pieces = new Array(count);
    return new Promise(function (resolve, reject) {
      let asked = 0;
      let arrived = 0;
      const ask = function () {
        const index = asked++;
        post(pull + index).then(function (piece) {
          pieces[index] = piece;
          if (++arrived === count) resolve(joined(pieces));
          else if (asked < count) ask();
        }, reject);
      };
      for (let i = 0; i < PULLS_IN_FLIGHT && i < count; ++i) ask();
    });
  }

  // A long message goes in parts, each "#part <token> <index> <count>
  // <segment> <lengths>\n" followed by a piece of text: the message's JSON
  // text is segment 0, the long texts the page API took out of its arguments
  // follow as segments 1, 2, ... (`lengths` gives every segment's length in
  // UTF-16 code units). Pieces are cut between characters (never inside a
  // surrogate pair), so that no single message holds all of it and the
  // application reads one part while the next travels. The reply to the last
  // part is the command's; a part is answered once the application has read
  // it, and a few stay in flight.
  const PART_LENGTH = 1 << 20;
  // More would not cross faster: each part is read on the application's
  // main thread first, which is what limits the pace.
  const PARTS_IN_FLIGHT = 4;
  let nextMessage = 1;
  function send(text, texts) {
    if (texts.length === 0 && text.length <= PART_LENGTH) return post(text);
    const token = nextMessage++;
    // A text outside JSON crosses as it stands; a lone surrogate in it would
    // end it early, so it becomes U+FFFD as in any text the web platform
    // turns into UTF-8.
    const segments = [text].concat(texts.map(function (t) { return t.isWellFormed() ? t : t.toWellFormed(); }));
    const parts = [];
    segments.forEach(function (segment, index) {
      for (let at = 0; at < segment.length || (at === 0 && segment.length === 0);) {
        let end = Math.min(segment.length, at + PART_LENGTH);
        const last = segment.charCodeAt(end - 1);
        if (end < segment.length && last >= 0xd800 && last <= 0xdbff) --end;
        parts.push([index, at, end]);
        at = end;
        if (end === 0) break;
      }
    });
    const lengths = ' ' + segments.map(function (segment) { return segment.length; }).join(',') + '\n';
    return new Promise(function (resolve, reject) {
      let sent = 0;
      let failed = false;
      const sendNext = function () {
        if (failed || sent === parts.length) return;
        const index = sent++;
        const [segment, from, to] = parts[index];
        const header = '#part ' + token + ' ' + index + ' ' + parts.length + ' ' + segment + lengths;
        post(header + segments[segment].slice(from, to)).then(function (reply) {
          // The last part's reply, or an error text ("!"), answers the command.
          if (index === parts.length - 1 || reply.charCodeAt(0) === 33 /* ! */) {
            if (!failed) resolve(reply);
            failed = true;
          } else {
            sendNext();
          }
        }, function (err) {
          if (!failed) reject(err);
          failed = true;
        });
      };
      for (let i = 0; i < PARTS_IN_FLIGHT; ++i) sendNext();
    });
  }

  // Long texts of a command's arguments come one by one just before the command.
  let texts = [];
  window.addEventListener('trellis:invoke-text', function (e) {
    if (typeof e.detail === 'string') texts.push(e.detail);
  }, true);

  // A command is "<id>:<JSON command name>\n<JSON arguments>".
  window.addEventListener('trellis:invoke', function (e) {
    const detail = e.detail;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    if (colon <= 0) return;
    e.preventDefault();
    const id = detail.slice(0, colon);
    const taken = texts;
    texts = [];
    send(detail.slice(colon + 1), taken).then(function (reply) {
      // An error text comes as "!" and the text as a JSON string, which
      // keeps a U+0000 in it.
      if (reply.charCodeAt(0) === 33 /* ! */) return { ok: false, text: JSON.parse(reply.slice(1)) };
      return Promise.resolve(whole(reply)).then(function (text) {
        return { ok: true, text: text };
      });
    }).then(function (outcome) {
      answer(id, outcome.ok, outcome.text);
    }, function (err) {
      answer(id, false, err && err.message !== undefined ? err.message : String(err));
    });
  }, true);

  // Called by the application (in this world) with the event's JSON text.
  window.__trellisDeliver = function (text) {
    window.dispatchEvent(new CustomEvent('trellis:event', { detail: text }));
  };
})();
