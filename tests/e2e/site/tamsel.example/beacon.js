// Tells the stub server that a page's document is ready, so tests can wait for it. Not the
// load event: that also waits for the iframe, which is a separate check.
addEventListener("DOMContentLoaded", () => {
  fetch("/beacon?page=" + encodeURIComponent(location.pathname + location.search), { cache: "no-store" });
});
