// A window the program refused, in the page's own world of its every
// document, before it runs: the engine made it before the program decided,
// and it lives until the shell's close reaches it. Its opener can still
// script it meanwhile (its first empty document is the opener's origin), so
// nothing of it shows or asks anything: no dialog, no print, no window of
// its own, no move; a refused window does nothing a person would see.
(() => {
  "use strict";
  const nothing = {
    alert() {}, print() {}, moveTo() {}, moveBy() {}, resizeTo() {}, resizeBy() {}, focus() {},
    confirm() { return false; },
    prompt() { return null; },
    open() { return null; },
  };
  for (const name of Object.keys(nothing))
    Object.defineProperty(window, name, {value: nothing[name], enumerable: true, configurable: false, writable: false});
  const documentOpen = Document.prototype.open;
  const apply = Reflect.apply;
  Object.defineProperty(Document.prototype, "open", {
    value: {
      open(...args) {
        return args.length >= 3 ? null : apply(documentOpen, this, args);
      },
    }.open,
    enumerable: true, configurable: false, writable: false,
  });
})();
