// The powers this engine gives a frame without asking the shell, refused in
// every frame whose own origin the program does not grant. The engine runs
// this script in every frame's document before the page's scripts; it
// raises no permission request for keyboard lock or pointer lock and no
// event at all before its print dialog, so a foreign frame inside a service
// page would have them as the page has. Here the frame's own origin decides:
// keyboard lock and pointer lock give the engine's refusal (a foreign top
// page's too, as on the other engines), and print() in a frame below the
// top does nothing (a top page's print dialog stays the engine's). A locked
// member cannot be put back: it is neither writable nor configurable, and
// every document of the same origin (the only ones that could hand over an
// engine's copy) is locked too.
(() => {
  "use strict";
  const GRANTED = __VELMORIA_GRANTED_ORIGINS__;
  let origin = "null";
  try {
    origin = String(self.origin);
  } catch (_) {
    // No origin to read: locked.
  }
  if (GRANTED.includes(origin)) return;

  const g = globalThis;
  const lock = (owner, name, value) => {
    if (!owner) return;
    try {
      Object.defineProperty(owner, name, {value, writable: false, configurable: false, enumerable: true});
    } catch (_) {
      // Already the lock's.
    }
  };
  const proto = (name) => (typeof g[name] === "function" ? g[name].prototype : undefined);
  const notAllowed = () => new DOMException("Permission denied", "NotAllowedError");

  const keyboard = proto("Keyboard");
  if (keyboard && "lock" in keyboard)
    lock(keyboard, "lock", function () {
      return Promise.reject(notAllowed());
    });
  const element = proto("Element");
  if (element && "requestPointerLock" in element)
    lock(element, "requestPointerLock", function () {
      const document = this && this.ownerDocument;
      if (document)
        Promise.resolve().then(() => document.dispatchEvent(new Event("pointerlockerror", {bubbles: true})));
      return Promise.reject(notAllowed());
    });
  let top = false;
  try {
    top = g.top === g.window;
  } catch (_) {
    // Not known to be the top: a frame.
  }
  if (!top && typeof g.print === "function") lock(g, "print", function () {});
})();
