// print() in this engine, in the page's own world of every frame. The
// engine tells the shell nothing before it shows the print dialog, so no
// page prints itself: print() asks the shell (through the relay of this
// frame) and returns at once, and the shell shows the dialog for this frame
// when the window's dialog rule allows one now. That rule is the window's,
// the same for all its frames, as for script dialogs: a hidden window shows
// none; after one, the next needs a new input of the person.
(() => {
  "use strict";
  const PRINT_EVENT = "velmoria-print:request";
  if (typeof window.print !== "function") return;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const apply = Reflect.apply;
  const wrapper = {
    print() {
      apply(dispatch, window, [new Custom(PRINT_EVENT)]);
      return undefined;
    },
  }.print;
  Object.defineProperty(window, "print", {value: wrapper, enumerable: true, configurable: true, writable: true});
})();
