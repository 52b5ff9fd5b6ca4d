// Runs the WebView2 backend's frame lock script in realms of given origins
// (a stand-in of the engine's globals for each) and checks what a page
// there gets from keyboard lock, pointer lock and print(), and that it
// cannot put the engine's members back.
// Usage: node frame_locks_test.js <frame_locks.js>
"use strict";
const fs = require("fs");
const vm = require("vm");
const assert = require("assert");

const GRANTED = ["https://velmoria.com", "https://www.velmoria.com", "https://meet.velmoria.net"];
const source = fs.readFileSync(process.argv[2], "utf8").replace("__VELMORIA_GRANTED_ORIGINS__", JSON.stringify(GRANTED));

// A realm of `origin` with the engine's members, each noting its calls: a
// frame's, or with `top` the top page's.
function realm(origin, top = false) {
  const calls = [];
  const context = vm.createContext({calls, origin, isTop: top});
  vm.runInContext(`
    globalThis.self = globalThis;
    globalThis.window = globalThis;
    globalThis.top = isTop ? globalThis : {};
    class DOMException extends Error {
      constructor(message, name) { super(message); this.name = name; }
    }
    class Event { constructor(type) { this.type = type; } }
    class Keyboard { lock() { calls.push("keyboard.lock"); return Promise.resolve(); } }
    class Element {
      constructor(document) { this.ownerDocument = document; }
      requestPointerLock() { calls.push("requestPointerLock"); return Promise.resolve(); }
    }
    globalThis.DOMException = DOMException;
    globalThis.Event = Event;
    globalThis.Keyboard = Keyboard;
    globalThis.Element = Element;
    globalThis.print = function () { calls.push("print"); };
    globalThis.document = {events: [], dispatchEvent(event) { this.events.push(event.type); return true; }};
    globalThis.navigator = {keyboard: new Keyboard()};
  `, context);
  vm.runInContext(source, context);
  return {context, calls, run: (code) => vm.runInContext(code, context)};
}

async function settled(promise) {
  try {
    await promise;
    return "resolved";
  } catch (error) {
    return error.name;
  }
}

async function main() {
  // What each realm gets: the engine's members for a granted origin, the
  // refusals for any other (a foreign frame, its blob: or data: document
  // whose origin is "null", a look-alike host).
  // A foreign top page keeps its print dialog (the engine's, as the
  // service's is), not the locks.
  const cases = [
    {origin: "https://velmoria.com", locked: false},
    {origin: "https://velmoria.com", top: true, locked: false},
    {origin: "https://meet.velmoria.net", locked: false},
    {origin: "https://ads.example", locked: true},
    {origin: "https://ads.example", top: true, locked: true, prints: true},
    {origin: "null", locked: true},
    {origin: "http://velmoria.com", locked: true},
    {origin: "https://velmoria.com.ads.example", locked: true},
  ];
  for (const c of cases) {
    const r = realm(c.origin, c.top);
    const keyboard = await settled(r.run("navigator.keyboard.lock()"));
    const pointer = await settled(r.run("new Element(document).requestPointerLock()"));
    r.run("print()");
    await new Promise((resolve) => setImmediate(resolve));
    if (c.locked) {
      assert.strictEqual(keyboard, "NotAllowedError", c.origin);
      assert.strictEqual(pointer, "NotAllowedError", c.origin);
      assert.deepStrictEqual(r.calls, c.prints ? ["print"] : [], c.origin);
      assert.strictEqual(r.run("JSON.stringify(document.events)"), JSON.stringify(["pointerlockerror"]), c.origin);
    } else {
      assert.strictEqual(keyboard, "resolved", c.origin);
      assert.strictEqual(pointer, "resolved", c.origin);
      assert.deepStrictEqual(r.calls, ["keyboard.lock", "requestPointerLock", "print"], c.origin);
    }
  }

  // A locked realm cannot put the members back: not by assignment, not by
  // defining them again, not by deleting the lock.
  const r = realm("https://ads.example");
  r.run(`
    const engine = () => { calls.push("restored"); return Promise.resolve(); };
    try { Keyboard.prototype.lock = engine; } catch (_) {}
    try { Object.defineProperty(Keyboard.prototype, "lock", {value: engine}); } catch (_) {}
    try { delete Element.prototype.requestPointerLock; } catch (_) {}
    try { Object.defineProperty(globalThis, "print", {value: engine}); } catch (_) {}
    try { globalThis.print = engine; } catch (_) {}
  `);
  assert.strictEqual(await settled(r.run("navigator.keyboard.lock()")), "NotAllowedError");
  assert.strictEqual(await settled(r.run("new Element(document).requestPointerLock()")), "NotAllowedError");
  r.run("print()");
  assert.deepStrictEqual(r.calls, []);
  console.log("frame_locks_test: all cases passed");
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
