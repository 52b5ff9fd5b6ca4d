// The service's own dedicated or shared worker (named by its address's
// query): it tells the service at /ua-probe what it sends and what it says
// of itself.
fetch('/ua-probe?from=' + (self.location.search.slice(1) || 'worker'), {
  method: 'POST', cache: 'no-store',
  body: JSON.stringify({userAgent: navigator.userAgent,
                        brands: navigator.userAgentData ? navigator.userAgentData.brands : null}),
}).catch(() => null);
