// window.open as pages see it in this engine, in the page's own world of
// every frame. The engine hands the page its new window before the shell
// has decided the request; while window.open still waits for that decision,
// the shell says here when it refused the request (and it closes that
// window itself), and the page gets null, as from an engine that refuses at
// once. The decision stays the shell's: a page that goes around this
// wrapper gets a window that is closed at once, or handed out.
//
// The shell replaces __VELMORIA_OPEN_REFUSED__ with the JSON string literal
// of the name of the function it calls to say so.
(() => {
  "use strict";
  const REFUSED = __VELMORIA_OPEN_REFUSED__;
  if (Object.prototype.hasOwnProperty.call(window, REFUSED)) return;
  const open = window.open;
  const apply = Reflect.apply;
  let refused = false;
  Object.defineProperty(window, REFUSED, {
    value: () => {
      refused = true;
    },
    enumerable: false, configurable: false, writable: false,
  });
  const wrapper = {
    open(...args) {
      refused = false;
      const opened = apply(open, this, args);
      const answer = refused ? null : opened;
      refused = false;
      return answer;
    },
  }.open;
  Object.defineProperty(window, "open", {value: wrapper, enumerable: true, configurable: true, writable: true});
})();
