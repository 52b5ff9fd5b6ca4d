// The script bridge's relay on WebView2, in every frame. The page global
// (the same script as on the other engines) dispatches each call as a DOM
// event of its frame; the relay hands the call's text to the engine's own
// channel of that frame (chrome.webview.postMessage), whose native end hears
// from the engine which document sent it. Nothing the page says about
// itself is believed there. Replies come back on the same channel, marked
// as the bridge's, and go to the page global as DOM events.
(() => {
  "use strict";
  const REQUEST_EVENT = "velmoria-bridge:request";
  const REPLY_EVENT = "velmoria-bridge:reply";
  const channel = window.chrome && window.chrome.webview;
  if (!channel || typeof channel.postMessage !== "function") return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const dispatch = EventTarget.prototype.dispatchEvent;

  channel.addEventListener("message", (event) => {
    const data = event.data;
    if (data === null || typeof data !== "object" || data.velmoriaBridgeReply !== true) return;
    dispatch.call(window, new CustomEvent(REPLY_EVENT, {detail: stringify(data.reply)}));
  });

  function relay(event) {
    // The same event is relayed once, also when this listener was added to
    // the window a second time.
    if (event.velmoriaRelayed) return;
    event.velmoriaRelayed = true;
    if (typeof event.detail !== "string") return;
    post(event.detail);
  }

  // document.open() erases the window's listeners and empties the document,
  // which the observer sees: the listener is put back before the next call.
  const listen = () => window.addEventListener(REQUEST_EVENT, relay, true);
  listen();
  new MutationObserver(listen).observe(document, {childList: true});
})();
