// The script bridge's page global, installed in every frame before the
// page's own scripts. Calls travel as DOM events to the shell's isolated
// relay script of the same frame, which adds what only it can know (the
// frame's own address) and answers with the native side's reply.
//
// The shell replaces the two placeholders with JSON string literals: the
// global's name and the label of the window this page lives in.
(() => {
  "use strict";
  const GLOBAL = __VELMORIA_GLOBAL__;
  const LABEL = __VELMORIA_LABEL__;
  const REQUEST_EVENT = "velmoria-bridge:request";
  const REPLY_EVENT = "velmoria-bridge:reply";
  // A relay that starts after this page's calls (in a pop-up's first
  // document, which its opener may script before the shell attaches it)
  // says so; the calls still waiting are sent again.
  const READY_EVENT = "velmoria-bridge:ready";
  if (Object.prototype.hasOwnProperty.call(window, GLOBAL)) return;

  const dispatchEvent = EventTarget.prototype.dispatchEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const pending = new Map();
  const prefix = Math.random().toString(36).slice(2);
  let next = 0;

  const onReply = (event) => {
    if (typeof event.detail !== "string") return;
    let reply;
    try {
      reply = parse(event.detail);
    } catch (_) {
      return;
    }
    if (reply === null || typeof reply !== "object") return;
    const waiter = pending.get(reply.id);
    if (!waiter) return;
    pending.delete(reply.id);
    if (reply.ok) waiter.resolve(reply.value === undefined ? null : reply.value);
    else waiter.reject(String(reply.error));
  };
  // document.open() erases the window's listeners: this one is put back when
  // the document is emptied and before each call (a no-op while it is there).
  const addEventListener = EventTarget.prototype.addEventListener;
  const onReady = () => {
    for (const waiter of pending.values())
      dispatchEvent.call(window, new CustomEvent(REQUEST_EVENT, {detail: waiter.detail}));
  };
  const listen = () => {
    addEventListener.call(window, REPLY_EVENT, onReply, true);
    addEventListener.call(window, READY_EVENT, onReady, true);
  };
  listen();
  new MutationObserver(listen).observe(document, {childList: true});
  const queueMicrotask = window.queueMicrotask.bind(window);

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      const id = prefix + "-" + (next++);
      let detail;
      try {
        detail = stringify({id, cmd: command, args: args === undefined ? {} : args});
      } catch (error) {
        reject("invalid arguments for " + String(command) + ": " + String(error && error.message));
        return;
      }
      pending.set(id, {resolve, reject, detail});
      listen();
      // A microtask later: after a document.open() in this task, the relay
      // puts its listener back first.
      queueMicrotask(() => dispatchEvent.call(window, new CustomEvent(REQUEST_EVENT, {detail})));
    });
  }

  function windowCommand(name, extra) {
    return invoke("plugin:window|" + name, Object.assign({label: LABEL}, extra));
  }

  function currentWindow() {
    return Object.freeze({
      label: LABEL,
      close: () => windowCommand("close"),
      minimize: () => windowCommand("minimize"),
      maximize: () => windowCommand("maximize"),
      unmaximize: () => windowCommand("unmaximize"),
      toggleMaximize: () => windowCommand("toggle_maximize"),
      internalToggleMaximize: () => windowCommand("internal_toggle_maximize"),
      unminimize: () => windowCommand("unminimize"),
      show: () => windowCommand("show"),
      hide: () => windowCommand("hide"),
      setFocus: () => windowCommand("set_focus"),
      startDragging: () => windowCommand("start_dragging"),
      setDecorations: (value) => windowCommand("set_decorations", {value}),
      setFullscreen: (value) => windowCommand("set_fullscreen", {value}),
      setTitle: (value) => windowCommand("set_title", {value}),
      isMaximized: () => windowCommand("is_maximized"),
      isMinimized: () => windowCommand("is_minimized"),
      isFullscreen: () => windowCommand("is_fullscreen"),
      isDecorated: () => windowCommand("is_decorated"),
      isVisible: () => windowCommand("is_visible"),
      innerSize: () => windowCommand("inner_size"),
      outerPosition: () => windowCommand("outer_position"),
    });
  }

  const api = Object.freeze({
    invoke,
    window: Object.freeze({getCurrentWindow: currentWindow}),
    deepLink: Object.freeze({
      getCurrent: () => invoke("plugin:deep-link|get_current"),
    }),
    opener: Object.freeze({
      openUrl: (url) => invoke("plugin:opener|open_url", {url}),
    }),
    windowState: Object.freeze({
      saveWindowState: (flags) => invoke("plugin:window-state|save_window_state", {flags}),
      restoreStateCurrent: (flags) =>
        invoke("plugin:window-state|restore_state", {label: LABEL, flags}),
    }),
  });
  Object.defineProperty(window, GLOBAL, {value: api, enumerable: false, configurable: false, writable: false});
})();
