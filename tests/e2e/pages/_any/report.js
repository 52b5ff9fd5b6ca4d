// Shared by the test pages: report(value) POSTs JSON to the stand-in's
// report endpoint on the page's own origin; every page reports "loaded".
function report(value) {
  return fetch('/__report', {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify(value),
  }).catch(function () {});
}
window.addEventListener('load', function () {
  report({event: 'loaded', page: document.documentElement.dataset.page || location.pathname,
          href: location.href, userAgent: navigator.userAgent,
          width: window.innerWidth, height: window.innerHeight});
});
