// Run in the page's own world of every sub-frame, when its window object is
// made and before any of its scripts: the first input a person gives the
// frame (a press of a button, a key or a touch) is told to the shell, which
// then no longer takes the top page for the one who asks for a main-frame
// navigation: a frame that has had input may send the top window elsewhere
// later, with no input of the moment, and the engine does not say which
// frame asks. `tell` is the extension's reporter, reachable from nothing
// but this script. In a frame that is not one of the program's own,
// rewriting the document (document.open, or a write that opens it) would
// erase the listeners, so it is told at once too; those members cannot be
// changed back (non-configurable, not writable).
(tell, foreign) => {
  "use strict";
  let told = false;
  const once = () => {
    if (told) return;
    told = true;
    tell();
  };
  for (const type of ["pointerdown", "mousedown", "keydown", "touchstart"]) {
    self.addEventListener(type, once, {capture: true, passive: true});
  }
  if (!foreign || typeof self.Document !== "function") return;
  const proto = self.Document.prototype;
  for (const name of ["open", "write", "writeln"]) {
    const descriptor = Object.getOwnPropertyDescriptor(proto, name);
    if (!descriptor || typeof descriptor.value !== "function") continue;
    const original = descriptor.value;
    const wrapper = {
      [name](...args) {
        once();
        return Reflect.apply(original, this, args);
      },
    }[name];
    try {
      Object.defineProperty(proto, name, {value: wrapper, writable: false, configurable: false,
                                          enumerable: descriptor.enumerable});
    } catch (_) {
      // Already locked by an earlier run in the same realm.
    }
  }
}
