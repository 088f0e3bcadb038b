// Shared by the hostile pages: report(id, outcome) posts to the service's /hostile/result
// (hostile_stub.py), from any origin, so the test reads outcomes from the request log.
function report(id, outcome) {
  return fetch('https://gene.tamsel.example/hostile/result',
               { method: 'POST', mode: 'no-cors', cache: 'no-store',
                 body: JSON.stringify({ id: id, page: location.href, outcome: outcome }) });
}
