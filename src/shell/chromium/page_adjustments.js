// The engine adjustments of an application window that this engine leaves
// to page script, run in the shell's isolated world in every frame of the
// main window. The shell replaces the placeholders:
// - __VELMORIA_MENU__: whether a context menu opens, by target: {plain,
//   editable, selection, both} (the program's own rule, asked of it ahead of
//   time for each kind of target);
// - __VELMORIA_EDIT__: the relay's function (this world's) that has the
//   shell carry out an editing command in this frame;
// - __VELMORIA_INSPECTOR__: true in a build made for debugging, whose
//   developer-tools keys work;
// - __VELMORIA_SCALE__: the relay's function (this world's) that tells the
//   shell the top frame's device pixel ratio.
//
// The menu that opens is the shell's own, with editing items only (cut,
// copy, paste, select all, as they apply): the engine's has items that
// reach far beyond the page (print, search the web, the developer tools).
// It is drawn into the page in a closed shadow root; only a person's own
// press or key chooses an item, and the shell carries it out as the key
// press it stands for.
// - __VELMORIA_BROWSER_KEYS__: false to swallow the browser's own keys
//   (find, print, reload, zoom by keys and by Ctrl+wheel, developer tools,
//   history, save, view source,
//   and every key that opens a window of the browser's: its task manager,
//   downloads, history, bookmarks, settings, menus, new windows and tabs).
(() => {
  "use strict";
  const MENU = __VELMORIA_MENU__;
  const BROWSER_KEYS = __VELMORIA_BROWSER_KEYS__;
  const EDIT = __VELMORIA_EDIT__;
  const INSPECTOR = __VELMORIA_INSPECTOR__;
  const SCALE = __VELMORIA_SCALE__;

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
    let menu = null;  // {host, items: [{element, op}], current}
    const closeMenu = () => {
      if (!menu) return;
      const host = menu.host;
      menu = null;
      host.remove();
    };
    const choose = (op) => {
      closeMenu();
      const edit = globalThis[EDIT];
      if (typeof edit === "function") edit(op);
    };
    const highlight = (index) => {
      if (!menu) return;
      menu.items.forEach((item, i) => item.element.classList.toggle("current", i === index));
      menu.current = index;
    };
    const openMenu = (x, y, entries) => {
      closeMenu();
      const host = document.createElement("div");
      host.style.cssText = "all: initial; position: fixed; z-index: 2147483647; left: 0; top: 0;";
      const root = host.attachShadow({mode: "closed"});
      const style = document.createElement("style");
      style.textContent =
          ".menu { font: 13px system-ui, sans-serif; background: #fff; color: #1a1a1a; min-width: 140px;" +
          " border: 1px solid #b8b8b8; border-radius: 4px; box-shadow: 0 2px 8px rgba(0,0,0,.25); padding: 4px 0;" +
          " user-select: none; }" +
          ".item { padding: 5px 18px; cursor: default; white-space: nowrap; }" +
          ".item.current { background: #dce4fa; }";
      const box = document.createElement("div");
      box.className = "menu";
      const items = [];
      for (const [label, op] of entries) {
        const element = document.createElement("div");
        element.className = "item";
        element.textContent = label;
        const index = items.length;
        // The page keeps its focus and selection: the command acts on them.
        element.addEventListener("mousedown", (event) => event.preventDefault(), true);
        element.addEventListener("mousemove", () => highlight(index));
        element.addEventListener("click", (event) => {
          if (event.isTrusted) choose(op);
        });
        items.push({element, op});
        box.append(element);
      }
      root.append(style, box);
      document.documentElement.append(host);
      const width = box.offsetWidth, height = box.offsetHeight;
      const left = Math.max(0, Math.min(x, window.innerWidth - width));
      const top = Math.max(0, Math.min(y, window.innerHeight - height));
      host.style.left = left + "px";
      host.style.top = top + "px";
      menu = {host, items, current: -1};
    };
    window.addEventListener("contextmenu", (event) => {
      if (!event.isTrusted) return;
      const e = editable(event.target);
      const s = selected();
      const key = e && s ? "both" : e ? "editable" : s ? "selection" : "plain";
      event.preventDefault();
      if (!MENU[key]) {
        closeMenu();
        return;
      }
      const entries = [];
      if (e && s) entries.push(["Cut", "cut"]);
      if (s) entries.push(["Copy", "copy"]);
      if (e) entries.push(["Paste", "paste"]);
      entries.push(["Select all", "selectAll"]);
      openMenu(event.clientX, event.clientY, entries);
    }, true);
    // A press elsewhere, the page moving or the window losing the focus ends it.
    window.addEventListener("mousedown", (event) => {
      if (menu && !event.composedPath().includes(menu.host)) closeMenu();
    }, true);
    for (const type of ["blur", "scroll", "resize"]) window.addEventListener(type, closeMenu, true);
    // The keyboard walks it while it is open; nothing else has the keys then.
    window.addEventListener("keydown", (event) => {
      if (!menu || !event.isTrusted) return;
      const count = menu.items.length;
      if (event.key === "ArrowDown") highlight((menu.current + 1) % count);
      else if (event.key === "ArrowUp") highlight(menu.current <= 0 ? count - 1 : menu.current - 1);
      else if (event.key === "Enter" && menu.current >= 0) choose(menu.items[menu.current].op);
      else if (event.key === "Escape" || event.key === "Tab") closeMenu();
      else return;
      event.preventDefault();
      event.stopImmediatePropagation();
    }, true);
  }

  if (!BROWSER_KEYS) {
    const browserKey = (event) => {
      const k = event.key.length === 1 ? event.key.toLowerCase() : event.key;
      const ctrl = event.ctrlKey || event.metaKey;
      if (INSPECTOR && (k === "F12" || (ctrl && event.shiftKey && ["i", "j", "c"].includes(k)))) return false;
      if (["F3", "F5", "F6", "F7", "F11", "F12", "BrowserBack", "BrowserForward", "BrowserRefresh"].includes(k))
        return true;
      // The task manager.
      if (event.shiftKey && !ctrl && !event.altKey && k === "Escape") return true;
      // History, and the browser's menus.
      if (event.altKey && !ctrl && ["ArrowLeft", "ArrowRight", "Home", "f", "e"].includes(k)) return true;
      if (!ctrl) return false;
      if (event.shiftKey && ["i", "j", "c", "delete", "Delete", "b", "o", "m", "a", "n", "t", "q", "w"].includes(k))
        return true;
      // Ctrl+0 stays the browser's: it only ever puts the zoom back to 100 %
      // (the profile keeps no other default). It is the way out of a zoom
      // key that reached the browser while a page loaded, when the engine
      // gives the keys to no page and so to no script of ours: the shell
      // presses it itself when the top frame reports such a zoom (below).
      return ["f", "g", "p", "r", "s", "u", "o", "h", "j", "d", "e", "k", "l", "n", "t", "+", "=", "-"]
          .includes(k);
    };
    window.addEventListener("keydown", (event) => {
      if (event.isTrusted && browserKey(event)) event.preventDefault();
    }, true);
    // The wheel with Ctrl held (and a touchpad's pinch, which comes as one)
    // zooms unless the page takes it. Not passive, or the engine would not
    // wait for this listener before it zooms.
    window.addEventListener("wheel", (event) => {
      if (event.isTrusted && event.ctrlKey) event.preventDefault();
    }, {capture: true, passive: false});

    // A zoom key that came while a page loaded reached the browser all the
    // same (no document had the keys then): the zoom shows as a device pixel
    // ratio other than the screen's, in the next document from its start or
    // as it changes. The top frame tells the shell each ratio it comes to,
    // and the shell decides (it knows the screen's). A zoom that comes
    // before the document is first drawn fires no resize: a media query on
    // the ratio sees it all the same. The word goes once the document has
    // been drawn: before that the engine drops the key that undoes it.
    if (window === window.top) {
      let told = null;
      let query = null;
      const check = () => {
        const ratio = window.devicePixelRatio;
        if (query) query.removeEventListener("change", tell);
        query = window.matchMedia(`(resolution: ${ratio}dppx)`);
        query.addEventListener("change", tell);
        const report = globalThis[SCALE];
        if (ratio === told || typeof report !== "function") return;
        told = ratio;
        report(ratio);
      };
      const tell = () => requestAnimationFrame(() => requestAnimationFrame(check));
      tell();
      for (const type of ["resize", "DOMContentLoaded", "load"]) window.addEventListener(type, tell, true);
      // After a Ctrl+0 (the shell's) the ratio is told again, also when it
      // is the one told last: a zoom key that came after the Ctrl+0 may have
      // brought the zoom back to it before the page was drawn in between.
      window.addEventListener("keyup", (event) => {
        if (!event.isTrusted || !(event.ctrlKey || event.metaKey) || event.key !== "0") return;
        told = null;
        tell();
      }, true);
    }
  }
})();
