// The print dialog in this engine, in the page's own world of every frame.
// The engine tells the shell nothing before it shows that dialog, so the
// window's rule for dialogs (the one its script dialogs follow natively) is
// kept here for print(): a hidden window (a pop-up that page script opened)
// shows none; after one, the next needs a new input of the person in this
// frame (a press or a key that is not an auto-repeat), so a page that
// prints in a loop gets the first dialog and no more. A refused print()
// returns at once, as when the person cancels the dialog.
//
// The shell replaces __VELMORIA_HIDDEN__ with true in a hidden window.
(() => {
  "use strict";
  const HIDDEN = __VELMORIA_HIDDEN__;
  const print = window.print;
  if (typeof print !== "function") return;
  const apply = Reflect.apply;
  const addEventListener = EventTarget.prototype.addEventListener;
  let inputs = 0;
  let shown = false;
  let shownAt = 0;
  const input = (event) => {
    if (event.isTrusted && !event.repeat) inputs++;
  };
  // document.open() erases the window's listeners: put back when the
  // document is emptied, and at each print().
  const listen = () => {
    for (const type of ["mousedown", "keydown", "touchstart"]) addEventListener.call(window, type, input, true);
  };
  listen();
  new MutationObserver(listen).observe(document, {childList: true});
  const wrapper = {
    print(...args) {
      listen();
      if (HIDDEN) return undefined;
      if (shown && shownAt === inputs) return undefined;
      shown = true;
      shownAt = inputs;
      return apply(print, this, args);
    },
  }.print;
  Object.defineProperty(window, "print", {value: wrapper, enumerable: true, configurable: true, writable: true});
})();
