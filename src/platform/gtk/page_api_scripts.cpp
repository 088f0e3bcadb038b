/*
 * Holds the two JavaScript sources of the page API. page_api_script fills in the page-world
 * script: it defines window.__SHELL__, numbers each invoke, keeps its promise in a pending map and
 * dispatches a cancelable __velkor_invoke event. The bridge cancels that event, posts the call
 * with location.href to the message handler, and sends the answer back as a __velkor_reply event
 * matched by id. Events arrive through __velkorDeliver as __velkor_event and reach only listeners
 * whose id and event name both match; listen registers a handler only after the shell returns its
 * id.
 */
#include "platform/gtk/page_api_scripts.hpp"

#include <nlohmann/json.hpp>

namespace velkor::gtk {
namespace {

// The two worlds share only the DOM, so they talk through events on the document whose
// detail is JSON text. A cancelled invoke event tells the page that a bridge took it:
// pages where no bridge runs (an origin outside the allow-list) are refused at once.
constexpr char page_api_template[] = R"JS((function () {
  'use strict';
  if (window.__SHELL__) return;
  var key = @KEY@;
  var pending = new Map();
  var listeners = new Map();
  var nextCall = 1;

  document.addEventListener('__velkor_reply', function (e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    var call = pending.get(m.id);
    if (!call) return;
    pending.delete(m.id);
    var value;
    try { value = JSON.parse(m.text); } catch (_) { value = m.text; }
    (m.ok ? call.resolve : call.reject)(value);
  });

  document.addEventListener('__velkor_event', function (e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    m.ids.forEach(function (id) {
      var l = listeners.get(id);
      if (!l || l.event !== m.event) return;
      try { l.handler({ event: m.event, id: id, payload: m.payload }); }
      catch (err) { setTimeout(function () { throw err; }); }
    });
  });

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextCall++;
      var text;
      try {
        text = JSON.stringify({ id: id, key: key, cmd: cmd, args: args === undefined ? {} : args });
      } catch (err) {
        reject('Command ' + cmd + ' has arguments that are not JSON');
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      var taken = !document.dispatchEvent(
        new CustomEvent('__velkor_invoke', { detail: text, cancelable: true }));
      if (!taken) {
        pending.delete(id);
        reject('Command ' + cmd + ' not allowed from this page');
      }
    });
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('plugin:event|unlisten', { event: event, eventId: id });
  }

  function listen(event, handler) {
    return invoke('plugin:event|listen', { event: event }).then(function (id) {
      listeners.set(id, { event: event, handler: handler });
      return function () { return unlisten(event, id); };
    });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to',
                  { target: target, event: event, payload: payload === undefined ? null : payload });
  }

  Object.defineProperty(window, '__SHELL__', {
    value: Object.freeze({
      core: Object.freeze({ invoke: invoke }),
      event: Object.freeze({ listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo })
    })
  });
})();
)JS";

// The bridge cancels only events whose detail is a string that parses to a numeric id; any other
// event is left uncancelled, so the page's invoke rejects at once. Errors without a message come
// back as a reply whose text is undefined.
constexpr char bridge_text[] = R"JS((function () {
  'use strict';
  // The allow-list's patterns match any port and either scheme of the site: no bridge for
  // a cleartext page or another port. The shell checks the same again for each call.
  if (location.protocol === 'http:' || location.port !== '') return;
  var handler = window.webkit.messageHandlers.velkor;
  function reply(id, ok, text) {
    document.dispatchEvent(new CustomEvent('__velkor_reply',
      { detail: JSON.stringify({ id: id, ok: ok, text: text }) }));
  }
  document.addEventListener('__velkor_invoke', function (e) {
    if (typeof e.detail !== 'string') return;
    var id;
    try { id = JSON.parse(e.detail).id; } catch (_) { return; }
    if (typeof id !== 'number') return;
    e.preventDefault();
    // The document's own address, read here where page scripts cannot change it.
    handler.postMessage({ call: e.detail, document: location.href }).then(
      function (text) { reply(id, true, text); },
      function (err) { reply(id, false, err && err.message); });
  });
  Object.defineProperty(window, '__velkorDeliver', {
    value: function (text) {
      document.dispatchEvent(new CustomEvent('__velkor_event', { detail: text }));
    }
  });
})();
)JS";

}  // namespace

// The template holds the marker once. The key is written as a JSON string, so quotes and
// backslashes in it are escaped and the result is a valid JavaScript string literal; for a key abc
// the line becomes var key = "abc".
std::string page_api_script(const std::string& invocation_key) {
  std::string text = page_api_template;
  const std::string marker = "@KEY@";
  text.replace(text.find(marker), marker.size(), nlohmann::json(invocation_key).dump());
  return text;
}

// Returns the fixed text; the bridge needs no key, since it forwards the page's call text
// unchanged.
std::string bridge_script() { return bridge_text; }

}  // namespace velkor::gtk
