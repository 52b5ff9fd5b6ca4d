// The native powers refused in a realm the program does not grant: run in
// the page's own world of every frame (before the page's scripts, and in
// the documents there already are) and in every worker, before its script.
//
// The engine decides a permission by the top page's origin, and a document
// that arrives without a network answer of its own (blob:, data:,
// about:blank, srcdoc, a service worker's answer, a document written by
// document.open) carries no policy of the shell's. So the realm's own
// origin decides here, as the engine reports it at the realm's start: a
// realm whose origin is not one of the granted origins gets refusals in
// place of the camera, the microphone, screen capture, the position,
// notifications, the wake lock, keyboard and pointer lock, clipboard
// reading, the device choosers, the screen's colour picker (and a colour
// input's), a picture-in-picture window, the security key, presentation,
// payment and protocol handler dialogs, the same refusals the engine gives where it
// denies them. What the granted origins get stays the engine's (the
// program's handlers still decide their permissions). A locked member
// cannot be put back: it is neither writable nor configurable, and every
// realm of the same origin (the only ones that could hand over an engine's
// copy) is locked too.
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
  const define = (owner, name, descriptor) => {
    if (!owner) return;
    try {
      Object.defineProperty(owner, name, Object.assign({configurable: false, enumerable: true}, descriptor));
    } catch (_) {
      // Already the lock's.
    }
  };
  const lock = (owner, name, value) => define(owner, name, {value, writable: false});
  const proto = (name) => (typeof g[name] === "function" ? g[name].prototype : undefined);
  const notAllowed = () => new DOMException("Permission denied", "NotAllowedError");
  const refuse = function () {
    return Promise.reject(notAllowed());
  };
  // Answers come as a microtask, never from a timer: a frame whose
  // scripts are off runs no timers, and its parent may call its members.
  const soon = (task) => Promise.resolve().then(task);
  const later = (callback, value) => {
    if (typeof callback === "function") soon(() => callback(value));
  };

  // Camera, microphone, screen capture.
  const media = proto("MediaDevices");
  for (const name of ["getUserMedia", "getDisplayMedia", "getViewportMedia", "getAllScreensMedia", "selectAudioOutput"])
    if (media && name in media) lock(media, name, refuse);
  // The devices there are, which only a realm that may use them learns.
  if (media && "enumerateDevices" in media)
    lock(media, "enumerateDevices", function () {
      return Promise.resolve([]);
    });
  const navigatorProto = proto("Navigator");
  if (navigatorProto && "webkitGetUserMedia" in navigatorProto)
    lock(navigatorProto, "webkitGetUserMedia", function (constraints, success, failure) {
      later(failure, notAllowed());
    });

  // The position: the engine's PERMISSION_DENIED.
  const geolocation = proto("Geolocation");
  if (geolocation) {
    const denied = () => ({code: 1, message: "User denied Geolocation", PERMISSION_DENIED: 1,
                           POSITION_UNAVAILABLE: 2, TIMEOUT: 3});
    lock(geolocation, "getCurrentPosition", function (success, failure) {
      later(failure, denied());
    });
    lock(geolocation, "watchPosition", function (success, failure) {
      later(failure, denied());
      return 0;
    });
  }

  // The wake lock, keyboard and pointer lock, the clipboard's content.
  lock(proto("WakeLock"), "request", refuse);
  lock(proto("Keyboard"), "lock", refuse);
  const element = proto("Element");
  if (element && "requestPointerLock" in element)
    lock(element, "requestPointerLock", function () {
      const document = this && this.ownerDocument;
      if (document)
        soon(() => document.dispatchEvent(new Event("pointerlockerror", {bubbles: true})));
      return Promise.reject(notAllowed());
    });
  // Protected media keys (a device identifier) and storage access.
  if (navigatorProto && "requestMediaKeySystemAccess" in navigatorProto)
    lock(navigatorProto, "requestMediaKeySystemAccess", function () {
      return Promise.reject(new DOMException("Unsupported keySystem or supportedConfigurations.",
                                             "NotSupportedError"));
    });
  const documentProto = proto("Document");
  if (documentProto && "requestStorageAccess" in documentProto) lock(documentProto, "requestStorageAccess", refuse);
  const clipboard = proto("Clipboard");
  for (const name of ["read", "readText"]) if (clipboard && name in clipboard) lock(clipboard, name, refuse);

  // The desktop's file dialogs: the file system pickers (a save picker
  // writes where the person points it, outside the download rules), a file
  // input's chooser (its default action, a click or showPicker), and the
  // handles a drop would give. A person may still drop files on the page.
  for (const name of ["showOpenFilePicker", "showSaveFilePicker", "showDirectoryPicker"])
    if (name in g) lock(g, name, function () {
      return Promise.reject(new DOMException("The request is not allowed.", "SecurityError"));
    });
  const dataTransferItem = proto("DataTransferItem");
  if (dataTransferItem && "getAsFileSystemHandle" in dataTransferItem)
    lock(dataTransferItem, "getAsFileSystemHandle", function () {
      return Promise.resolve(null);
    });
  const input = proto("HTMLInputElement");
  const inputType = input && Object.getOwnPropertyDescriptor(input, "type");
  // A colour input's picker is the engine's own pop-up, whose pipette reads
  // any pixel of the screen as the colour picker below does.
  const isChooserInput = (node) => {
    try {
      return node instanceof g.HTMLInputElement && ["file", "color"].includes(inputType.get.call(node));
    } catch (_) {
      return false;
    }
  };
  if (input && inputType && typeof input.showPicker === "function") {
    const showPicker = input.showPicker;
    lock(input, "showPicker", function () {
      if (isChooserInput(this)) throw new DOMException("The request is not allowed.", "NotAllowedError");
      return Reflect.apply(showPicker, this, arguments);
    });
  }
  if (input && inputType && typeof g.addEventListener === "function") {
    // The first listener of the realm's window, before any of the page's:
    // a click that reaches a file or colour input (or its label's click
    // that does) does not open the chooser.
    g.addEventListener("click", (event) => {
      const path = typeof event.composedPath === "function" ? event.composedPath() : [event.target];
      if (path.length && isChooserInput(path[0])) event.preventDefault();
    }, true);
  }

  // The browser's device choosers (a dialog over the window), the colour
  // picker that reads any pixel of the screen, and a picture-in-picture
  // window of a document's own making.
  for (const [name, method] of [["HID", "requestDevice"], ["USB", "requestDevice"], ["Serial", "requestPort"],
                                ["Bluetooth", "requestDevice"]])
    if (proto(name) && method in proto(name)) lock(proto(name), method, function () {
      return Promise.reject(new DOMException("Access denied.", "SecurityError"));
    });
  if (proto("EyeDropper") && "open" in proto("EyeDropper")) lock(proto("EyeDropper"), "open", refuse);
  const pictureInPicture = proto("DocumentPictureInPicture");
  if (pictureInPicture && "requestWindow" in pictureInPicture) lock(pictureInPicture, "requestWindow", refuse);
  const video = proto("HTMLVideoElement");
  if (video && "requestPictureInPicture" in video) lock(video, "requestPictureInPicture", refuse);
  // The browser's other dialogs over the window: a security key's (and a
  // stored password's or an identity provider's), the displays to present
  // or play on, a payment sheet.
  const credentials = proto("CredentialsContainer");
  for (const name of ["create", "get", "store"]) if (credentials && name in credentials) lock(credentials, name, refuse);
  const presentation = proto("PresentationRequest");
  for (const name of ["start", "reconnect"]) if (presentation && name in presentation) lock(presentation, name, refuse);
  if (proto("RemotePlayback") && "prompt" in proto("RemotePlayback")) lock(proto("RemotePlayback"), "prompt", refuse);
  if (proto("PaymentRequest") && "show" in proto("PaymentRequest")) lock(proto("PaymentRequest"), "show", refuse);
  // The browser's prompt to make the page the handler of a scheme's links
  // (which, allowed, stays in the profile).
  if (navigatorProto && "registerProtocolHandler" in navigatorProto)
    lock(navigatorProto, "registerProtocolHandler", function () {
      throw new DOMException("The request is not allowed.", "SecurityError");
    });

  // The desktop's media controls show what a page names there: none of a
  // realm that is not the program's.
  const mediaSession = proto("MediaSession");
  if (mediaSession) {
    if ("metadata" in mediaSession)
      define(mediaSession, "metadata", {get: () => null, set: () => {}});
    if ("setActionHandler" in mediaSession) lock(mediaSession, "setActionHandler", function () {});
    if ("setPositionState" in mediaSession) lock(mediaSession, "setPositionState", function () {});
  }

  // Notifications, from a window, a worker or a service worker, and push
  // (which exists to show them).
  const registration = proto("ServiceWorkerRegistration");
  if (registration && "showNotification" in registration)
    lock(registration, "showNotification", function () {
      return Promise.reject(new TypeError("No notification permission has been granted for this origin."));
    });
  lock(proto("PushManager"), "subscribe", refuse);
  if (typeof g.Notification === "function") {
    const Engine = g.Notification;
    class Notification extends EventTarget {
      constructor(title, options = undefined) {
        super();
        if (arguments.length < 1)
          throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.");
        soon(() => this.dispatchEvent(new Event("error")));
      }
      close() {}
      static get permission() { return "denied"; }
      static get maxActions() { return Engine.maxActions; }
    }
    lock(Notification, "requestPermission", function (callback) {
      later(callback, "denied");
      return Promise.resolve("denied");
    });
    define(Notification.prototype, Symbol.toStringTag, {value: "Notification"});
    define(g, "Notification", {value: Notification, writable: false, enumerable: false});
  }

  // What the engine would say of those permissions here.
  const permissions = proto("Permissions");
  if (permissions && typeof permissions.query === "function") {
    const query = permissions.query;
    const locked = new Set(["camera", "microphone", "display-capture", "geolocation", "notifications", "push",
                            "screen-wake-lock", "keyboard-lock", "pointer-lock", "clipboard-read"]);
    lock(permissions, "query", {
      query(descriptor) {
        const status = query.call(this, descriptor);
        let name = null;
        try {
          name = descriptor && descriptor.name;
        } catch (_) {
          return status;
        }
        if (!locked.has(name)) return status;
        return status.then((answer) => {
          try {
            Object.defineProperty(answer, "state", {configurable: true, enumerable: true, get: () => "denied"});
          } catch (_) {
            // The answer stays the engine's.
          }
          return answer;
        });
      },
    }.query);
  }
})();
