// Runs in a document that is not the service's top-level page (a frame, a data: page): what
// it sees of the page API, and where a relay call from it goes. A frame reports to its parent
// by postMessage, which crosses origins; a top-level document posts to the stand-in.
(function () {
  'use strict';
  var id = window.probeId || window.name;
  var url = 'https://eutils.ncbi.nlm.nih.gov/entrez/eutils/esearch.fcgi?db=pubmed&term=' +
            encodeURIComponent(id);

  function kind(read) {
    try { return typeof read(); } catch (e) { return e.name; }
  }

  var seen = {
    shell: kind(function () { return window.__SHELL__; }),
    desktop: kind(function () { return window.__VELKOR_DESKTOP__; }),
    update: kind(function () { return window.tamselUpdate; }),
    handler: kind(function () {
      return window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velkor;
    }),
    parentShell: window.parent === window ? 'top' : kind(function () { return window.parent.__SHELL__; })
  };

  var call = window.__SHELL__ ? window.__SHELL__.core.invoke('ncbi_fetch', { url: url })
                              : Promise.resolve(null);
  call.then(function (v) { return v === null ? null : { ok: true, value: v }; },
            function (e) { return { ok: false, reason: e instanceof Error ? e.message : e }; })
    .then(function (invoke) {
      seen.invoke = invoke;
      if (window.parent !== window) {
        window.parent.postMessage({ probe: id, seen: seen }, '*');
      } else {
        fetch('https://gene.tamsel.example/api/result',
              { method: 'POST', mode: 'no-cors', body: JSON.stringify({ id: id, outcome: seen }) });
      }
    });
})();
