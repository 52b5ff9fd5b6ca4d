// Frame policy of the main window, run in the main frame of every page before
// the page's own scripts. A page of the service whose root element carries
// "data-desktop" draws its own title bar, so the native frame goes off; any
// other page gets the native frame. Built-in pages keep the frame they have.
(function () {
  "use strict";
  // The asset host: the built-in pages (splash, offline).
  if (window.location.hostname === "velmoria.localhost") return;

  document.addEventListener("DOMContentLoaded", function () {
    try {
      var root = document.documentElement;
      var own = !!root && root.hasAttribute("data-desktop");
      var bridge = window.velmoriaDesktop;
      var windows = bridge ? bridge.window : undefined;
      var getCurrentWindow = windows ? windows.getCurrentWindow : undefined;
      if (typeof getCurrentWindow !== "function") return;
      var current = getCurrentWindow.call(windows);
      if (!current || typeof current.setDecorations !== "function") return;
      var pending = current.setDecorations(!own);
      if (pending && typeof pending.then === "function") {
        pending.then(undefined, function () {});
      }
    } catch (ignored) {
      // A refused or failed call leaves the frame as it is.
    }
  });
})();
