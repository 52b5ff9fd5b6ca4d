// The script bridge's relay, run in the shell's own isolated script world in
// every frame. Page script cannot reach this world: it neither sees the
// message handler nor can it change what this script reads. The relay takes a
// call that its own frame's page dispatched, adds the frame's own address and
// whether it is the top frame, and hands the answer back to the same frame.
(() => {
  "use strict";
  const REQUEST_EVENT = "velmoria-bridge:request";
  const REPLY_EVENT = "velmoria-bridge:reply";
  // The native side reads no call longer than this many bytes of UTF-8
  // (BRIDGE_CALL_LIMITS): a longer one is answered here, without a message.
  const MAX_CALL_BYTES = 64 * 1024;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.velmoriaBridge;
  if (!handler) return;
  // The first document of a window that page script opened can run with the
  // opener's scripts and so reach the opener's channel: its calls say so,
  // and the native side refuses them. Read before any page script runs.
  const opened = (() => {
    try {
      return window.top.opener != null;
    } catch (_) {
      return true;
    }
  })();

  function deliver(reply) {
    if (typeof reply !== "string") return;
    window.dispatchEvent(new CustomEvent(REPLY_EVENT, {detail: reply}));
  }

  function idOf(call) {
    try {
      const parsed = JSON.parse(call);
      return parsed && typeof parsed === "object" ? parsed.id : null;
    } catch (_) {
      return null;
    }
  }

  function relay(event) {
    // The same event is relayed once, also when a reused window object got
    // this listener a second time.
    if (event.velmoriaRelayed) return;
    event.velmoriaRelayed = true;
    const call = event.detail;
    if (typeof call !== "string") return;
    if (call.length > MAX_CALL_BYTES || new TextEncoder().encode(call).length > MAX_CALL_BYTES) {
      deliver(JSON.stringify({id: idOf(call), ok: false,
                              error: "malformed bridge call: larger than " + MAX_CALL_BYTES + " bytes"}));
      return;
    }
    const message = JSON.stringify({frame: String(location.href), top: window === window.top, opened, call});
    handler.postMessage(message).then(deliver, (error) => {
      deliver(JSON.stringify({id: idOf(call), ok: false, error: String((error && error.message) || error)}));
    });
  }

  // document.open() (also an implicit one, from document.write after the
  // load, or into a fresh pop-up) erases every listener of the window. It
  // also empties the document, which the observer sees: the listener is put
  // back before the new document's calls, which the page global dispatches
  // a microtask later. Adding the same listener again is a no-op.
  const listen = () => window.addEventListener(REQUEST_EVENT, relay, true);
  listen();
  new MutationObserver(listen).observe(document, {childList: true});
})();
