// Stands in for the program behind the update page: the update API records the page's
// calls, a case sends events with __test.emit and answers `start` with __test.answerStart,
// and timers wait until a case runs them. On "?without-api" the page gets no update API.
(function () {
  var listeners = {};
  var test = window.__test = { calls: [], registered: [], timers: [], errors: [] };
  window.addEventListener('error', function (event) { test.errors.push(event.message); });

  test.emit = function (name, payload) {
    (listeners[name] || []).forEach(function (callback) { callback(payload); });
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

  if (location.search === '?without-api') return;
  function on(name) {
    return function (callback) {
      test.registered.push(name);
      (listeners[name] = listeners[name] || []).push(callback);
      return Promise.resolve(function () {});
    };
  }
  function command(name) {
    return function () {
      test.calls.push(name);
      if (name !== 'start') return Promise.resolve(null);
      return new Promise(function (resolve, reject) { test.pendingStart = { resolve: resolve, reject: reject }; });
    };
  }
  window.tamselUpdate = {
    onInit: on('upd:init'), onProgress: on('upd:progress'), onReady: on('upd:ready'),
    onInstalling: on('upd:installing'), onError: on('upd:error'),
    start: command('start'), install: command('install'), quit: command('quit'), openSite: command('openSite')
  };
})();
