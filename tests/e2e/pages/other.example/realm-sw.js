// A foreign site's service worker: it makes the page /realm/made.html
// itself (no network answer, so no header of the shell's), and on the
// message "notify" shows a notification of its own, answering how that went.
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.pathname !== '/realm/made.html') return;
  const channel = url.searchParams.get('ch') || 'realm-made';
  const html = '<!doctype html><html lang="en" data-page="' + channel + '"><head><meta charset="utf-8">' +
    '<title>Made by a service worker</title><script src="/report.js"></script>' +
    '<script src="/control.js"></script><script src="/screen-share.js"></script></head>' +
    '<body><script>window.madeBy = "service-worker";</script><p>made by a service worker</p>' +
    '<button id="share" type="button" style="font-size: 20px; padding: 12px 24px">Share screen</button>' +
    '</body></html>';
  event.respondWith(new Response(html, {headers: {'Content-Type': 'text/html; charset=utf-8'}}));
});
self.addEventListener('message', (event) => {
  if (event.data !== 'notify') return;
  event.waitUntil(self.registration.showNotification('From a foreign worker', {body: 'x'}).then(
    () => event.source.postMessage('shown'),
    (e) => event.source.postMessage('refused: ' + e.name)));
});
