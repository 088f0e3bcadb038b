// Runs the steps the test planned (/api/plan, see page_api_stub.py) all at once and posts
// each outcome to /api/result as {id, outcome}: the test reads them from the request log.
(function () {
  'use strict';

  function post(id, outcome) {
    return fetch('/api/result', { method: 'POST', cache: 'no-store',
                                  body: JSON.stringify({ id: id, outcome: outcome }) });
  }

  // A value as JSON; an Error stays apart from a plain value, so a test sees which one a
  // rejection carried.
  function described(value) {
    if (value instanceof Error) return { error: value.name, message: value.message };
    if (typeof value === 'function') return 'function';
    return value === undefined ? null : value;
  }

  function settle(start) {
    var promise;
    try { promise = Promise.resolve(start()); } catch (e) { promise = Promise.reject(e); }
    return promise.then(function (v) { return { ok: true, value: described(v) }; },
                        function (e) { return { ok: false, reason: described(e) }; });
  }

  function globals() {
    var update = window.tamselUpdate;
    var shell = window.__SHELL__;
    return {
      desktop: described(window.__VELKOR_DESKTOP__),
      update: update ? Object.keys(update).map(function (k) { return k + ':' + typeof update[k]; })
                     : typeof update,
      invoke: shell && shell.core ? typeof shell.core.invoke : typeof shell,
      listen: shell && shell.event ? typeof shell.event.listen : typeof shell
    };
  }

  // The frame runs frame-probe.js and answers with postMessage; window.name tells it its id.
  function frame(step) {
    return new Promise(function (resolve) {
      var element = document.createElement('iframe');
      addEventListener('message', function onMessage(e) {
        if (e.source !== element.contentWindow || !e.data || e.data.probe !== step.id) return;
        removeEventListener('message', onMessage);
        resolve(e.data.seen);
      });
      element.name = step.id;
      if (step.src) element.src = step.src;
      if (step.srcdoc) element.srcdoc = step.srcdoc;
      document.body.appendChild(element);
      if (step.blank) {  // an about:blank frame runs nothing of its own: the page puts the probe in
        var doc = element.contentDocument;
        var script = doc.createElement('script');
        script.src = '/api/frame-probe.js';
        (doc.body || doc.documentElement).appendChild(script);
      }
    });
  }

  var kinds = {
    globals: function () { return Promise.resolve(globals()); },
    invoke: function (step) {
      return settle(function () { return window.__SHELL__.core.invoke(step.cmd, step.args); });
    },
    listen: function (step) {
      return settle(function () { return window.__SHELL__.event.listen(step.event, function () {}); });
    },
    update: function (step) {
      return settle(function () { return window.tamselUpdate[step.member](function () {}); });
    },
    frame: frame,
    // A link over the whole page for the test to click (a new window needs a user's click);
    // the outcome says it is there. The document it opens reports for itself. With `then`,
    // the first click turns it into a link to that address, for a second click.
    link: function (step) {
      var a = document.createElement('a');
      a.href = step.url;
      a.target = '_blank';
      a.textContent = step.id;
      a.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;background:#2f6f5e;color:#fff';
      if (step.then) {
        a.addEventListener('click', function () {
          setTimeout(function () { a.href = step.then; a.textContent = step.id + ' · then'; }, 0);
        }, { once: true });
      }
      document.body.appendChild(a);
      return Promise.resolve('shown');
    }
  };

  fetch('/api/plan', { cache: 'no-store' }).then(function (r) { return r.json(); }).then(function (plan) {
    plan.forEach(function (step) {
      kinds[step.kind](step).then(function (outcome) { post(step.id, outcome); });
    });
  });
})();
