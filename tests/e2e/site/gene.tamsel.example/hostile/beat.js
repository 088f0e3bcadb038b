// Shared by the hostile pages: the page beats at /hostile/beat (hostile_stub.py) with an id of
// its own while it is the main window's document, so the test sees whether another replaced it.
var doc = String(Math.random()).slice(2);
setInterval(function () {
  fetch('/hostile/beat?doc=' + doc, { cache: 'no-store' });
}, 200);
