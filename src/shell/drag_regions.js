// Drag regions, in every frame: a primary-button press made directly on an
// element carrying data-drag-region starts a system move of the window; a
// double press toggles maximise. Both go through the script bridge and its
// access check. The shell replaces the placeholders with JSON string
// literals: the bridge global's name and the window's label.
(() => {
  "use strict";
  const bridge = window[__VELMORIA_GLOBAL__];
  const LABEL = __VELMORIA_LABEL__;
  if (!bridge || typeof bridge.invoke !== "function") return;
  const invoke = bridge.invoke;

  window.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (!(target instanceof Element) || !target.hasAttribute("data-drag-region")) return;
    const command = event.detail === 2 ? "internal_toggle_maximize" : "start_dragging";
    invoke("plugin:window|" + command, {label: LABEL}).catch(() => {});
  }, true);
})();
