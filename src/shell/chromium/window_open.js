// The window's own powers as pages see them in this engine, in the page's
// own world of every frame.
//
// window.open, and document.open(url, name, features), which is the same
// request: the engine hands the page its new window before the shell has
// decided the request; while the request still waits for that decision,
// the shell says here when it refused it (and it closes that window
// itself), and the page gets null, as from an engine that refuses at once.
// The decision stays the shell's: a page that goes around this wrapper gets
// a window that never runs anything of its own and closes at once.
//
// moveTo, moveBy, resizeTo and resizeBy do nothing: only the bridge's
// window commands move or resize a window of the program.
//
// The shell replaces __VELMORIA_OPEN_REFUSED__ with the JSON string literal
// of the name of the function it calls to say so.
(() => {
  "use strict";
  const REFUSED = __VELMORIA_OPEN_REFUSED__;
  if (Object.prototype.hasOwnProperty.call(window, REFUSED)) return;
  const open = window.open;
  const documentOpen = Document.prototype.open;
  const apply = Reflect.apply;
  let refused = false;
  Object.defineProperty(window, REFUSED, {
    value: () => {
      refused = true;
    },
    enumerable: false, configurable: false, writable: false,
  });
  const request = (target, receiver, args) => {
    refused = false;
    const opened = apply(target, receiver, args);
    const answer = refused ? null : opened;
    refused = false;
    return answer;
  };
  const wrapper = {
    open(...args) {
      return request(open, this, args);
    },
  }.open;
  Object.defineProperty(window, "open", {value: wrapper, enumerable: true, configurable: true, writable: true});
  // With three arguments document.open asks for a window; with fewer it
  // replaces the document, which is the page's own business.
  const openDocument = {
    open(...args) {
      return args.length >= 3 ? request(documentOpen, this, args) : apply(documentOpen, this, args);
    },
  }.open;
  Object.defineProperty(Document.prototype, "open",
                        {value: openDocument, enumerable: true, configurable: true, writable: true});

  const still = {
    moveTo() {}, moveBy() {}, resizeTo() {}, resizeBy() {},
  };
  // Not to be put back by the page: the engine's own functions are gone
  // from this realm.
  for (const name of ["moveTo", "moveBy", "resizeTo", "resizeBy"])
    Object.defineProperty(window, name, {value: still[name], enumerable: true, configurable: false, writable: false});
})();
