// The engine adjustments of an application window that this engine leaves
// to page script, run in the shell's isolated world in every frame of the
// main window. The shell replaces the placeholders:
// - __VELMORIA_MENU__: whether the engine's context menu opens, by target:
//   {plain, editable, selection, both} (the program's own rule, asked of it
//   ahead of time for each kind of target);
// - __VELMORIA_BROWSER_KEYS__: false to swallow the browser's own keys
//   (find, print, reload, zoom, developer tools, history, save, view source,
//   and every key that opens a window of the browser's: its task manager,
//   downloads, history, bookmarks, settings, menus, new windows and tabs).
(() => {
  "use strict";
  const MENU = __VELMORIA_MENU__;
  const BROWSER_KEYS = __VELMORIA_BROWSER_KEYS__;

  if (MENU) {
    const editable = (node) => {
      for (let el = node instanceof Element ? node : node && node.parentElement; el; el = el.parentElement) {
        if (el.isContentEditable) return true;
        if (el instanceof HTMLTextAreaElement) return !el.readOnly && !el.disabled;
        if (el instanceof HTMLInputElement) {
          const textual = ["", "text", "search", "url", "tel", "email", "password", "number"];
          return textual.includes(el.type) && !el.readOnly && !el.disabled;
        }
      }
      return false;
    };
    const selected = () => {
      const selection = window.getSelection && window.getSelection();
      if (selection && !selection.isCollapsed && String(selection).length > 0) return true;
      const active = document.activeElement;
      return !!(active && typeof active.selectionStart === "number" &&
                active.selectionEnd > active.selectionStart);
    };
    window.addEventListener("contextmenu", (event) => {
      const e = editable(event.target);
      const s = selected();
      const key = e && s ? "both" : e ? "editable" : s ? "selection" : "plain";
      if (!MENU[key]) event.preventDefault();
    }, true);
  }

  if (!BROWSER_KEYS) {
    const browserKey = (event) => {
      const k = event.key.length === 1 ? event.key.toLowerCase() : event.key;
      const ctrl = event.ctrlKey || event.metaKey;
      if (["F3", "F5", "F6", "F7", "F11", "F12", "BrowserBack", "BrowserForward", "BrowserRefresh"].includes(k))
        return true;
      // The task manager.
      if (event.shiftKey && !ctrl && !event.altKey && k === "Escape") return true;
      // History, and the browser's menus.
      if (event.altKey && !ctrl && ["ArrowLeft", "ArrowRight", "Home", "f", "e"].includes(k)) return true;
      if (!ctrl) return false;
      if (event.shiftKey && ["i", "j", "c", "delete", "Delete", "b", "o", "m", "a", "n", "t", "q", "w"].includes(k))
        return true;
      return ["f", "g", "p", "r", "s", "u", "o", "h", "j", "d", "e", "k", "l", "n", "t", "+", "=", "-", "0"]
          .includes(k);
    };
    window.addEventListener("keydown", (event) => {
      if (event.isTrusted && browserKey(event)) event.preventDefault();
    }, true);
  }
})();
