// The opener component's link-click script, in every frame. A primary click
// without Meta or Alt on a link that would open a new browsing context
// (target "_blank", by itself or through base[target]) or that is
// Ctrl/Shift-clicked, to an http, https, mailto or tel address, is cancelled
// and asked of the opener component instead (falling back to a new-window
// request when the component refuses). Runs after the page's own
// handlers (bubble phase on the window), so a click they cancelled is left
// alone. The shell replaces the placeholder with the bridge global's name.
(() => {
  "use strict";
  const bridge = window[__VELMORIA_GLOBAL__];
  if (!bridge || typeof bridge.invoke !== "function") return;
  const invoke = bridge.invoke;
  const PROTOCOLS = ["http:", "https:", "mailto:", "tel:"];

  function linkTarget(anchor) {
    const own = anchor.getAttribute("target");
    if (own !== null && own !== "") return own;
    const base = document.querySelector("base[target]");
    return base ? base.getAttribute("target") : "";
  }

  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const start = event.target;
    if (!(start instanceof Element)) return;
    const anchor = start.closest("a");
    if (!anchor || !anchor.hasAttribute("href")) return;
    if (!(linkTarget(anchor) === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      const raw = typeof anchor.href === "string" ? anchor.href : anchor.href.baseVal;
      url = new URL(raw, document.baseURI);
    } catch (_) {
      return;
    }
    if (!PROTOCOLS.includes(url.protocol)) return;
    event.preventDefault();
    // The access check refuses the opener's command to every page; the link
    // then takes the new-window route, whose policy hands a foreign address
    // to the desktop's default handler, as a user expects of such a link.
    invoke("plugin:opener|open_url", {url: url.href}).catch(() => {
      window.open(url.href, "_blank");
    });
  });
})();
