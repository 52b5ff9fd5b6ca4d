// Shared by the test pages: report(value) POSTs JSON to the stand-in's
// report endpoint on the page's own origin; every page reports "loaded".
// A report whose request the engine ended (a navigation that starts in the
// page ends the page's loads in flight) is sent once more.
function report(value) {
  var body = JSON.stringify(value);
  function send() {
    return fetch('/__report', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: body});
  }
  return send().catch(function () {
    return new Promise(function (done) { setTimeout(done, 100); }).then(send);
  }).catch(function () {});
}
window.addEventListener('load', function () {
  report({event: 'loaded', page: document.documentElement.dataset.page || location.pathname,
          href: location.href, userAgent: navigator.userAgent,
          width: window.innerWidth, height: window.innerHeight});
});
