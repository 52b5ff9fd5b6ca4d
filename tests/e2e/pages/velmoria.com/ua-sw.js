// The service's own service worker: once active, it tells the service at
// /ua-probe what it sends and what it says of itself.
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(fetch('/ua-probe?from=service-worker', {
  method: 'POST', cache: 'no-store',
  body: JSON.stringify({userAgent: navigator.userAgent,
                        brands: navigator.userAgentData ? navigator.userAgentData.brands : null}),
}).catch(() => null)));
