// The script bridge's relay for this engine, run in the shell's own isolated
// script world in every frame. Only this world has the binding: page script
// can neither call it nor change what this script does. Which frame called
// is what the browser reports with each binding call (the execution
// context), never anything this script or the page says.
//
// The relay also tells the native side about a person's input (a trusted
// press of a button or a key), so requests that follow it count as asked for.
(() => {
  "use strict";
  const REQUEST_EVENT = "velmoria-bridge:request";
  const REPLY_EVENT = "velmoria-bridge:reply";
  // The native side reads no call longer than this many bytes of UTF-8
  // (BRIDGE_CALL_LIMITS): a longer one is answered here, without a message.
  const MAX_CALL_BYTES = 64 * 1024;
  const BINDING = __VELMORIA_BINDING__;
  // Looked up at each call: in a document that existed before the shell
  // attached (a pop-up's first one) the binding arrives after this script.
  const send = (message) => {
    const binding = globalThis[BINDING];
    if (typeof binding !== "function") return;
    try {
      binding(JSON.stringify(message));
    } catch (_) {
      // The binding has gone with the page.
    }
  };

  // The ids of the calls sent and not answered yet: a call the page sends
  // again (after "ready") goes out once. Bounded: past that, calls are only
  // not told apart.
  const MAX_IN_FLIGHT = 1024;
  const inFlight = new Set();
  const idOf = (text) => {
    try {
      const parsed = JSON.parse(text);
      return parsed && typeof parsed === "object" && typeof parsed.id === "string" ? parsed.id : null;
    } catch (_) {
      return null;
    }
  };

  // The native side's replies arrive here (evaluated in this world).
  globalThis[__VELMORIA_DELIVER__] = (reply) => {
    if (typeof reply !== "string") return;
    const id = idOf(reply);
    if (id !== null) inFlight.delete(id);
    window.dispatchEvent(new CustomEvent(REPLY_EVENT, {detail: reply}));
  };

  function relay(event) {
    if (event.velmoriaRelayed) return;
    event.velmoriaRelayed = true;
    const call = event.detail;
    if (typeof call !== "string") return;
    if (call.length > MAX_CALL_BYTES || new TextEncoder().encode(call).length > MAX_CALL_BYTES) {
      let id = null;
      try {
        const parsed = JSON.parse(call);
        if (parsed && typeof parsed === "object") id = parsed.id;
      } catch (_) {
        // No id to answer to.
      }
      window.dispatchEvent(new CustomEvent(REPLY_EVENT, {detail: JSON.stringify(
          {id, ok: false, error: "malformed bridge call: larger than " + MAX_CALL_BYTES + " bytes"})}));
      return;
    }
    const id = idOf(call);
    if (id !== null) {
      if (inFlight.has(id)) return;
      if (inFlight.size < MAX_IN_FLIGHT) inFlight.add(id);
    }
    send({kind: "call", call});
  }

  // A page's notification (page_notifications.js): shown or closed by the
  // shell for the frame the browser says sent it.
  const NOTIFICATION_REQUEST_EVENT = "velmoria-notification:request";
  const NOTIFICATION_EVENT = "velmoria-notification:event";
  function notification(event) {
    if (event.velmoriaRelayed) return;
    event.velmoriaRelayed = true;
    if (typeof event.detail !== "string" || event.detail.length > MAX_CALL_BYTES) return;
    let message = null;
    try {
      message = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    if (!message || typeof message !== "object" || !Number.isSafeInteger(message.id)) return;
    if (message.op === "show")
      send({kind: "notification", op: "show", id: message.id, title: String(message.title),
            body: String(message.body)});
    else if (message.op === "close")
      send({kind: "notification", op: "close", id: message.id});
  }
  globalThis[__VELMORIA_NOTIFY__] = (text) => {
    if (typeof text !== "string") return;
    window.dispatchEvent(new CustomEvent(NOTIFICATION_EVENT, {detail: text}));
  };

  // A frame's print() (print_gate.js): the shell decides and prints.
  const PRINT_EVENT = "velmoria-print:request";
  const print = () => send({kind: "print"});

  // An editing command the person chose from the shell's context menu
  // (page_adjustments.js, this world's): the shell carries it out.
  globalThis[__VELMORIA_EDIT__] = (op) => {
    if (typeof op === "string") send({kind: "edit", op});
  };

  // The top frame's device pixel ratio (page_adjustments.js, this world's):
  // one that is not the screen's is a zoom of the browser's, which the shell
  // puts back.
  globalThis[__VELMORIA_SCALE__] = (ratio) => {
    if (typeof ratio === "number" && window === window.top) send({kind: "scale", ratio});
  };

  // The keyboard's auto-repeat of a held key is not another input.
  const input = (event) => {
    if (!event.isTrusted || event.repeat) return;
    send({kind: "input"});
    // Esc and F11 leave a full screen that no page holds (one the window was
    // given, such as a remembered one); a page's own is the engine's to end.
    if (event.type === "keydown" && (event.key === "Escape" || event.key === "F11") &&
        window === window.top && !document.fullscreenElement)
      send({kind: "leave-fullscreen"});
  };
  // The page's own full screen (the engine's), for the window's state: the
  // window keeps what it had before while a page holds it (onFullScreen).
  const onFullScreen = (event) => {
    if (event.isTrusted) send({kind: "page-fullscreen", on: document.fullscreenElement != null});
  };

  // document.open() erases every listener of the window and its document,
  // this world's too: they are put back when the document is emptied, and
  // when the native side says a document was opened in this frame (one that
  // replaced the window's first document is not the one observed here).
  const observer = new MutationObserver(() => listen());
  function listen() {
    window.addEventListener(REQUEST_EVENT, relay, true);
    window.addEventListener(NOTIFICATION_REQUEST_EVENT, notification, true);
    window.addEventListener(PRINT_EVENT, print, true);
    window.addEventListener("mousedown", input, true);
    window.addEventListener("keydown", input, true);
    window.addEventListener("touchstart", input, true);
    if (window === window.top) document.addEventListener("fullscreenchange", onFullScreen, true);
    observer.observe(document, {childList: true});
  }
  listen();
  // Calls the page made before this relay listened are sent again.
  const ready = () => window.dispatchEvent(new CustomEvent("velmoria-bridge:ready"));
  ready();
  globalThis[__VELMORIA_RESUME__] = () => {
    listen();
    ready();
  };
})();
