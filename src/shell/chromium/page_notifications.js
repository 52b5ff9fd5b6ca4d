// The page's Notification in this engine, run in the page's own world of
// every frame before the page's scripts. The engine would show a page's
// notification itself, under its own name and with the page's host written
// into the text; here a notification is handed to the shell instead (through
// the relay of the shell's isolated world), which shows it through the
// desktop's notification service under the program's name, and its show,
// click, close and error events come back from there.
//
// Nothing here grants anything: where the frame does not hold the
// permission the notification only reports an error, as the engine's does,
// and the shell decides again by the frame that the browser says asked.
// The permission is the engine's, with one correction: the engine gives a
// frame the permission of the window's top page when the shell has granted
// that page (its grant applies to the page's frames), so a frame whose
// origin is not the top page's is told "denied", as the engine tells such a
// frame of a page that it has not been told about.
(() => {
  "use strict";
  const Engine = globalThis.Notification;
  if (typeof Engine !== "function") return;
  const crossOriginFrame = (() => {
    if (window === window.top) return false;
    try {
      return window.top.location.origin !== window.location.origin;
    } catch (_) {
      return true;
    }
  })();
  const permission = () => (crossOriginFrame ? "denied" : Engine.permission);
  if (crossOriginFrame && typeof Permissions === "function" && Permissions.prototype.query) {
    const query = Permissions.prototype.query;
    const guarded = {
      query(descriptor) {
        const status = query.call(this, descriptor);
        let name = null;
        try {
          name = descriptor && descriptor.name;
        } catch (_) {
          return status;
        }
        if (name !== "notifications" && name !== "push") return status;
        return status.then((answer) => {
          Object.defineProperty(answer, "state", {configurable: true, enumerable: true, get: () => "denied"});
          return answer;
        });
      },
    }.query;
    Object.defineProperty(Permissions.prototype, "query", {configurable: true, enumerable: true, writable: true,
                                                           value: guarded});
  }
  const REQUEST_EVENT = "velmoria-notification:request";
  const EVENT_EVENT = "velmoria-notification:event";
  const dispatchEvent = EventTarget.prototype.dispatchEvent;
  const addEventListener = EventTarget.prototype.addEventListener;
  const windowDispatch = (type, detail) => dispatchEvent.call(window, new CustomEvent(type, {detail}));
  const open = new Map();  // id -> notification not yet closed
  const ids = new WeakMap();  // notification -> its fields
  let nextId = 1;

  const send = (message) => windowDispatch(REQUEST_EVENT, JSON.stringify(message));
  const fire = (notification, type) => {
    try {
      dispatchEvent.call(notification, new Event(type, {cancelable: type === "click"}));
    } catch (_) {
      // A listener's failure is the page's.
    }
  };
  const closed = (notification, type) => {
    const own = ids.get(notification);
    if (!own || own.state === "closed") return;
    own.state = "closed";
    open.delete(own.id);
    fire(notification, type);
  };

  const text = (value) => (value === undefined ? "" : String(value));
  class Notification extends EventTarget {
    constructor(title, options = undefined) {
      super();
      if (arguments.length < 1)
        throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.");
      if (options !== undefined && options !== null && typeof options !== "object" && typeof options !== "function")
        throw new TypeError("Failed to construct 'Notification': The provided value is not of type 'NotificationOptions'.");
      const o = options || {};
      if (o.actions !== undefined && Array.from(o.actions).length > 0)
        throw new TypeError("Failed to construct 'Notification': Actions are only supported for persistent notifications shown using ServiceWorkerRegistration.showNotification().");
      const own = {
        id: nextId++,
        state: "open",
        handlers: {},
        title: String(title),
        dir: o.dir === undefined ? "auto" : String(o.dir),
        lang: text(o.lang),
        body: text(o.body),
        tag: text(o.tag),
        icon: text(o.icon),
        image: text(o.image),
        badge: text(o.badge),
        silent: o.silent === undefined || o.silent === null ? null : !!o.silent,
        requireInteraction: !!o.requireInteraction,
        renotify: !!o.renotify,
        timestamp: o.timestamp === undefined ? Date.now() : Number(o.timestamp),
        data: o.data === undefined ? null : o.data,
        vibrate: o.vibrate === undefined ? [] : [].concat(o.vibrate).map(Number),
      };
      ids.set(this, own);
      if (permission() !== "granted") {
        // The engine's answer where the permission is not held.
        queueMicrotask(() => closed(this, "error"));
        return;
      }
      open.set(own.id, this);
      send({op: "show", id: own.id, title: own.title, body: own.body});
    }

    close() {
      const own = ids.get(this);
      if (!own || own.state === "closed") return;
      send({op: "close", id: own.id});
      queueMicrotask(() => closed(this, "close"));
    }

    static get permission() { return permission(); }
    static requestPermission(callback) {
      if (!crossOriginFrame) return Engine.requestPermission(callback);
      const answer = Promise.resolve("denied");
      if (typeof callback === "function") answer.then(callback);
      return answer;
    }
    static get maxActions() { return Engine.maxActions; }
  }

  for (const field of ["title", "dir", "lang", "body", "tag", "icon", "image", "badge", "silent",
                       "requireInteraction", "renotify", "timestamp", "data"]) {
    Object.defineProperty(Notification.prototype, field, {
      configurable: true,
      enumerable: true,
      get() {
        const own = ids.get(this);
        if (!own) throw new TypeError("Illegal invocation");
        return own[field];
      },
    });
  }
  Object.defineProperty(Notification.prototype, "vibrate", {
    configurable: true,
    enumerable: true,
    get() {
      const own = ids.get(this);
      if (!own) throw new TypeError("Illegal invocation");
      return Object.freeze(own.vibrate.slice());
    },
  });
  Object.defineProperty(Notification.prototype, "actions", {
    configurable: true, enumerable: true, get() { return Object.freeze([]); },
  });
  // onclick, onshow, onerror, onclose: one listener each, calling whatever
  // handler is set at the time.
  for (const type of ["click", "show", "error", "close"]) {
    Object.defineProperty(Notification.prototype, "on" + type, {
      configurable: true,
      enumerable: true,
      get() {
        const own = ids.get(this);
        return own && own.handlers[type] ? own.handlers[type] : null;
      },
      set(handler) {
        const own = ids.get(this);
        if (!own) throw new TypeError("Illegal invocation");
        const first = !(type in own.handlers);
        own.handlers[type] = typeof handler === "function" || (handler && typeof handler === "object") ? handler : null;
        if (!first) return;
        addEventListener.call(this, type, (event) => {
          const current = own.handlers[type];
          if (typeof current === "function" && current.call(this, event) === false) event.preventDefault();
        });
      },
    });
  }
  Object.defineProperty(Notification.prototype, Symbol.toStringTag, {configurable: true, value: "Notification"});

  // The shell's word on a notification (from the relay).
  addEventListener.call(window, EVENT_EVENT, (event) => {
    let message = null;
    try {
      message = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    if (!message || typeof message !== "object") return;
    const notification = open.get(message.id);
    if (!notification) return;
    if (message.type === "show" || message.type === "click") fire(notification, message.type);
    else if (message.type === "close" || message.type === "error") closed(notification, message.type);
  }, true);

  Object.defineProperty(globalThis, "Notification", {configurable: true, writable: true, value: Notification});
})();
