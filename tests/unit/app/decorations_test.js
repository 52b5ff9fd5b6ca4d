// Runs the main window's frame script against stand-in pages and bridges and
// checks what it asks the window for. Usage: node decorations_test.js <script>
"use strict";
const fs = require("fs");
const vm = require("vm");
const assert = require("assert");

const source = fs.readFileSync(process.argv[2], "utf8");

// A stand-in page: host name, root attributes and the bridge global (or
// none). Gives the recorded setDecorations values and the listener count.
async function run({ hostname, attributes = [], bridge }) {
  const listeners = [];
  const calls = [];
  const documentElement = {
    hasAttribute: (name) => attributes.includes(name),
  };
  const document = {
    documentElement,
    addEventListener: (type, fn) => listeners.push({ type, fn }),
  };
  const window = { location: { hostname } };
  if (bridge !== undefined) window.velmoriaDesktop = bridge(calls);
  const context = vm.createContext({ window, document, Promise });
  vm.runInContext(source, context);
  for (const l of listeners) {
    assert.strictEqual(l.type, "DOMContentLoaded");
    l.fn({ type: "DOMContentLoaded" });
  }
  // Let rejected promises settle (an unhandled one fails the process).
  await new Promise((resolve) => setImmediate(resolve));
  return { calls, listeners: listeners.length };
}

const workingBridge = (calls) => ({
  window: {
    getCurrentWindow() {
      return { label: "main", setDecorations: (v) => (calls.push(v), Promise.resolve()) };
    },
  },
});
const refusingBridge = (calls) => ({
  window: {
    getCurrentWindow() {
      return {
        setDecorations: (v) => (calls.push(v), Promise.reject(new Error("Command plugin:window|set_decorations not allowed by ACL"))),
      };
    },
  },
});
const throwingBridge = (calls) => ({
  window: {
    getCurrentWindow() {
      return { setDecorations: (v) => { calls.push(v); throw new Error("boom"); } };
    },
  },
});

let unhandled = 0;
process.on("unhandledRejection", () => { unhandled += 1; });

const cases = [
  { name: "service page with the marker: frame off", page: { hostname: "velmoria.com", attributes: ["data-desktop"], bridge: workingBridge }, calls: [false], listeners: 1 },
  { name: "service page without the marker: frame on", page: { hostname: "velmoria.com", bridge: workingBridge }, calls: [true], listeners: 1 },
  { name: "other host: asks for the frame (the access check refuses it)", page: { hostname: "example.org", attributes: ["data-desktop"], bridge: refusingBridge }, calls: [false], listeners: 1 },
  { name: "refused call is caught", page: { hostname: "example.org", bridge: refusingBridge }, calls: [true], listeners: 1 },
  { name: "throwing call is caught", page: { hostname: "velmoria.com", bridge: throwingBridge }, calls: [true], listeners: 1 },
  { name: "asset host: nothing at all", page: { hostname: "velmoria.localhost", attributes: ["data-desktop"], bridge: workingBridge }, calls: [], listeners: 0 },
  { name: "no bridge global", page: { hostname: "velmoria.com" }, calls: [], listeners: 1 },
  { name: "no window namespace", page: { hostname: "velmoria.com", bridge: () => ({}) }, calls: [], listeners: 1 },
  { name: "no getter", page: { hostname: "velmoria.com", bridge: () => ({ window: {} }) }, calls: [], listeners: 1 },
  { name: "getter gives nothing", page: { hostname: "velmoria.com", bridge: () => ({ window: { getCurrentWindow: () => null } }) }, calls: [], listeners: 1 },
  { name: "null global", page: { hostname: "velmoria.com", bridge: () => null }, calls: [], listeners: 1 },
];

(async () => {
  let failed = 0;
  for (const c of cases) {
    try {
      const result = await run(c.page);
      assert.deepStrictEqual(result.calls, c.calls);
      assert.strictEqual(result.listeners, c.listeners);
      console.log("ok   " + c.name);
    } catch (e) {
      failed += 1;
      console.log("FAIL " + c.name + ": " + e.message);
    }
  }
  if (unhandled) {
    failed += 1;
    console.log("FAIL " + unhandled + " rejected promise(s) not caught");
  }
  process.exit(failed ? 1 : 0);
})();
