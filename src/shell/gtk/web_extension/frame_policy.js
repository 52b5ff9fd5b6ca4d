// Run in the page's own world of a frame that is not one of the program's
// own, when its window object is made and before any of its scripts: the
// ways a page asks for a permission answer as a refused request would, so no
// request of such a frame reaches the engine. The replaced members cannot be
// changed back (non-configurable, not writable).
(() => {
  "use strict";
  const refused = () => Promise.reject(new DOMException("Permission denied", "NotAllowedError"));
  const later = (fn, ...args) => {
    if (typeof fn === "function") setTimeout(() => fn(...args), 0);
  };
  const replace = (owner, name, value) => {
    if (!owner) return;
    const descriptor = Object.getOwnPropertyDescriptor(owner, name);
    if (!descriptor) return;
    try {
      Object.defineProperty(owner, name, {value, writable: false, configurable: false,
                                          enumerable: descriptor.enumerable});
    } catch (_) {
      // Already locked by an earlier run in the same realm.
    }
  };
  const proto = (name) => (typeof self[name] === "function" ? self[name].prototype : undefined);

  const media = proto("MediaDevices");
  replace(media, "getUserMedia", function getUserMedia() { return refused(); });
  replace(media, "getDisplayMedia", function getDisplayMedia() { return refused(); });
  replace(media, "enumerateDevices", function enumerateDevices() { return Promise.resolve([]); });
  replace(proto("Navigator"), "webkitGetUserMedia", function webkitGetUserMedia(constraints, ok, error) {
    later(error, new DOMException("Permission denied", "NotAllowedError"));
  });

  const denied = {code: 1, message: "User denied Geolocation", PERMISSION_DENIED: 1,
                  POSITION_UNAVAILABLE: 2, TIMEOUT: 3};
  const geolocation = proto("Geolocation");
  replace(geolocation, "getCurrentPosition", function getCurrentPosition(ok, error) { later(error, denied); });
  let watches = 0;
  replace(geolocation, "watchPosition", function watchPosition(ok, error) {
    later(error, denied);
    return ++watches;
  });

  if (typeof self.Notification === "function") {
    replace(self.Notification, "requestPermission", function requestPermission(callback) {
      later(callback, "denied");
      return Promise.resolve("denied");
    });
  }
  // The screen wake lock, and the state the engine reports for it and for
  // notifications (WebKitGTK answers such a query with the top page's).
  replace(proto("WakeLock"), "request", function request() { return refused(); });
  const permissions = proto("Permissions");
  const query = permissions && permissions.query;
  if (typeof query === "function") {
    replace(permissions, "query", function (descriptor) {
      const name = descriptor && descriptor.name;
      if (name === "notifications" || name === "screen-wake-lock") {
        return Promise.resolve({name, state: "denied", onchange: null,
                                addEventListener() {}, removeEventListener() {}});
      }
      return query.apply(this, arguments);
    });
  }
  replace(proto("Element"), "requestPointerLock", function requestPointerLock() {
    const doc = this && this.ownerDocument;
    if (doc) later(() => doc.dispatchEvent(new Event("pointerlockerror")));
    return refused();
  });
  const clipboard = proto("Clipboard");
  replace(clipboard, "read", function read() { return refused(); });
  replace(clipboard, "readText", function readText() { return refused(); });
  replace(proto("Navigator"), "requestMediaKeySystemAccess", function requestMediaKeySystemAccess() {
    return Promise.reject(new DOMException("Unsupported keySystem or supportedConfigurations.",
                                           "NotSupportedError"));
  });
  replace(proto("Document"), "requestStorageAccess", function requestStorageAccess() { return refused(); });

  // The desktop's file chooser: a file input's (its click's default
  // action, or showPicker) is none of such a frame's. A person may still
  // drop files on it.
  const input = proto("HTMLInputElement");
  const inputType = input && Object.getOwnPropertyDescriptor(input, "type");
  const isFileInput = (node) => {
    try {
      return node instanceof self.HTMLInputElement && inputType.get.call(node) === "file";
    } catch (_) {
      return false;
    }
  };
  if (inputType && typeof input.showPicker === "function") {
    const showPicker = input.showPicker;
    replace(input, "showPicker", function showPicker_() {
      if (isFileInput(this)) throw new DOMException("The request is not allowed.", "NotAllowedError");
      return Reflect.apply(showPicker, this, arguments);
    });
  }
  if (inputType) {
    self.addEventListener("click", (event) => {
      const path = event.composedPath();
      if (path.length && isFileInput(path[0])) event.preventDefault();
    }, true);
  }
  // The desktop's media controls show what a page names there: nothing of
  // such a frame's.
  const mediaSession = proto("MediaSession");
  if (mediaSession && Object.getOwnPropertyDescriptor(mediaSession, "metadata")) {
    try {
      Object.defineProperty(mediaSession, "metadata", {get: () => null, set: () => {}, configurable: false,
                                                       enumerable: true});
    } catch (_) {
      // Already locked.
    }
  }
  replace(mediaSession, "setActionHandler", function setActionHandler() {});
  replace(mediaSession, "setPositionState", function setPositionState() {});
})();
