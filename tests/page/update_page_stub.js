// Stands in for the shell's page API behind the update page; the program's own update
// shim, added after this script, builds `window.tamselUpdate` on it. invoke records the
// commands, a case sends events with __test.emit and answers "upd_start" with
// __test.answerStart, and timers wait until a case runs them.
// On "?without-api" the page gets no page API, so the shim adds no update API; on
// "?own-api" the page already has an update API of its own, which the shim must keep.
(function () {
  var listeners = {};
  var test = window.__test = { calls: [], registered: [], timers: [], errors: [] };
  window.addEventListener('error', function (event) { test.errors.push(event.message); });

  test.emit = function (name, payload) {
    (listeners[name] || []).forEach(function (handler) { handler({ event: name, id: 1, payload: payload }); });
  };
  test.answerStart = function (answer) { test.pendingStart.resolve(answer); };
  test.rejectStart = function (message) { test.pendingStart.reject(new Error(message)); };
  test.runTimers = function () {
    var due = test.timers;
    test.timers = [];
    due.forEach(function (timer) { timer.run(); });
  };
  window.setTimeout = function (run, delay) {
    test.timers.push({ run: run, delay: delay });
    return test.timers.length;
  };

  // As the program gives it before the page's own script: the update the window opened for.
  if (location.search === '?given%20update')
    window.__velkorUpdateInit = { current: '1.0.0', notes: '先到的说明', size: 1, version: '9.9.9' };
  if (location.search === '?without-api') return;
  window.__SHELL__ = {
    core: {
      invoke: function (command, args) {
        test.calls.push(args === undefined ? command : [command, args]);
        if (command !== 'upd_start') return Promise.resolve(null);
        return new Promise(function (resolve, reject) { test.pendingStart = { resolve: resolve, reject: reject }; });
      }
    },
    event: {
      listen: function (name, handler) {
        test.registered.push(name);
        (listeners[name] = listeners[name] || []).push(handler);
        return Promise.resolve(function () {});
      }
    }
  };

  if (location.search !== '?own-api') return;
  test.ownApi = {};
  ['onInit', 'onProgress', 'onReady', 'onInstalling', 'onError', 'start', 'install', 'quit', 'openSite']
    .forEach(function (member) {
      test.ownApi[member] = function () {
        test.calls.push('own ' + member);
        return Promise.resolve(null);
      };
    });
  window.tamselUpdate = test.ownApi;
})();
