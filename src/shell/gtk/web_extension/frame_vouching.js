// Run in the page's own world of a frame that is one of the program's own,
// when its window object is made and before any of its scripts: each way a
// page asks for a permission, a new window or a download reports the ask
// (its kind, see shell/attribution.h) to the shell before the engine sees
// it, so the shell can tell the page's own requests from those of frames
// nobody vouches for. `vouch` is the extension's reporter; it is reachable
// from nothing but these wrappers, each of which calls what it replaces
// unchanged. The page may replace a wrapper as it could the original (it is
// the program's own page); no other realm can reach them.
(vouch) => {
  "use strict";
  const MARK = Symbol.for("velmoria.vouching");
  const wrapped = (fn) => typeof fn === "function" && fn[MARK] === true;
  const wrap = (owner, name, kind) => {
    if (!owner) return;
    const descriptor = Object.getOwnPropertyDescriptor(owner, name);
    if (!descriptor || typeof descriptor.value !== "function" || wrapped(descriptor.value)) return;
    const original = descriptor.value;
    const wrapper = {
      [name](...args) {
        const asked = typeof kind === "function" ? kind(this) : kind;
        if (asked) vouch(asked);
        return Reflect.apply(original, this, args);
      },
    }[name];
    wrapper[MARK] = true;
    try {
      Object.defineProperty(owner, name, {value: wrapper, writable: descriptor.writable,
                                          configurable: descriptor.configurable,
                                          enumerable: descriptor.enumerable});
    } catch (_) {
      // Left as the page has it.
    }
  };
  const proto = (name) => (typeof self[name] === "function" ? self[name].prototype : undefined);

  const media = proto("MediaDevices");
  wrap(media, "getUserMedia", "user-media");
  wrap(media, "getDisplayMedia", "display-media");
  wrap(media, "enumerateDevices", "device-info");
  wrap(proto("Navigator"), "webkitGetUserMedia", "user-media");
  const geolocation = proto("Geolocation");
  wrap(geolocation, "getCurrentPosition", "geolocation");
  wrap(geolocation, "watchPosition", "geolocation");
  if (typeof self.Notification === "function") wrap(self.Notification, "requestPermission", "notification");
  wrap(proto("Element"), "requestPointerLock", "pointer-lock");
  const clipboard = proto("Clipboard");
  wrap(clipboard, "read", "clipboard");
  wrap(clipboard, "readText", "clipboard");
  wrap(proto("Navigator"), "requestMediaKeySystemAccess", "media-keys");
  wrap(proto("Document"), "requestStorageAccess", "storage-access");
  wrap(self, "open", "new-window");

  // A file or colour input's chooser: a click that reaches one (a
  // person's, its label's, the page's own), and showPicker.
  const input = proto("HTMLInputElement");
  const inputType = input && Object.getOwnPropertyDescriptor(input, "type");
  const CHOOSERS = {__proto__: null, file: "file-chooser", color: "color-chooser"};
  const chooserOf = (node) =>
    node instanceof HTMLInputElement ? CHOOSERS[inputType.get.call(node)] : undefined;
  if (inputType) {
    self.addEventListener("click", (event) => {
      const path = event.composedPath();
      const kind = path.length ? chooserOf(path[0]) : undefined;
      if (kind) vouch(kind);
    }, true);
    wrap(input, "showPicker", chooserOf);
  }

  // Downloads: a link followed by the page's script or by a person, and a
  // frame the page points somewhere (an attachment in a frame).
  wrap(proto("HTMLElement"), "click", "download");
  self.addEventListener("click", (event) => {
    const start = event.target;
    if (start instanceof Element && start.closest("a[href], area[href]")) vouch("download");
  }, true);
  const frame = proto("HTMLIFrameElement");
  const src = frame && Object.getOwnPropertyDescriptor(frame, "src");
  if (src && typeof src.set === "function" && !wrapped(src.set)) {
    const set = src.set;
    const setter = {src(value) {
      vouch("download");
      return Reflect.apply(set, this, [value]);
    }}.src;
    setter[MARK] = true;
    try {
      Object.defineProperty(frame, "src", {get: src.get, set: setter, enumerable: src.enumerable,
                                           configurable: src.configurable});
    } catch (_) {
      // Left as the page has it.
    }
  }
  const element = proto("Element");
  const setAttribute = element && Object.getOwnPropertyDescriptor(element, "setAttribute");
  if (setAttribute && typeof setAttribute.value === "function" && !wrapped(setAttribute.value)) {
    const original = setAttribute.value;
    const wrapper = {setAttribute(name, value) {
      if (this instanceof HTMLIFrameElement && String(name).toLowerCase() === "src") vouch("download");
      return Reflect.apply(original, this, [name, value]);
    }}.setAttribute;
    wrapper[MARK] = true;
    try {
      Object.defineProperty(element, "setAttribute", {value: wrapper, writable: setAttribute.writable,
                                                      configurable: setAttribute.configurable,
                                                      enumerable: setAttribute.enumerable});
    } catch (_) {
      // Left as the page has it.
    }
  }
}
