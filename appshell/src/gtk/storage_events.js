// "storage" events between the windows of one web process. WebKit shares the
// values of local storage between the pages of a process and normally raises
// "storage" in the other pages too, but it has been seen not to. This script,
// run at document start in the top frame of every app page, announces each
// change the page makes to its local storage (setItem, removeItem, clear) to
// the native side, which hands it to the page of every other window of the
// same origin; there it is raised as a StorageEvent on the window unless
// WebKit already raised the same change, and WebKit's own event for a change
// that was already raised this way is held back. So every change reaches each
// other window once, whichever way comes first.
// Values travel as data (JSON text, function arguments), never as script.
(() => {
  "use strict";
  const hookName = "__APPSHELL_STORAGE_EVENT__";
  if (Object.prototype.hasOwnProperty.call(window, hookName)) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.appshell_storage;
  if (!handler || typeof Storage !== "function" || typeof StorageEvent !== "function") return;

  // Everything used later is taken now, before any page script runs.
  const apply = Reflect.apply;
  const now = performance.now.bind(performance);
  const findIndex = Array.prototype.findIndex;
  const splice = Array.prototype.splice;
  const push = Array.prototype.push;
  const shift = Array.prototype.shift;
  const post = handler.postMessage;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const isArray = Array.isArray;
  const NativeStorageEvent = StorageEvent;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const proto = Storage.prototype;
  const getItem = proto.getItem;
  const setItem = proto.setItem;
  const removeItem = proto.removeItem;
  const clear = proto.clear;
  const lengthOf = Object.getOwnPropertyDescriptor(proto, "length").get;
  const localDescriptor =
    Object.getOwnPropertyDescriptor(window, "localStorage") ||
    Object.getOwnPropertyDescriptor(Window.prototype, "localStorage");
  if (!localDescriptor || !localDescriptor.get) return;
  const localGetter = localDescriptor.get;
  const local = () => {
    try {
      return apply(localGetter, window, []);
    } catch (err) {
      return null; // storage refused for this document
    }
  };

  const announce = (key, oldValue, newValue) => {
    try {
      apply(post, handler, [stringify([key, oldValue, newValue])]);
    } catch (err) {
      // the bridge is gone (the page is being torn down)
    }
  };

  // The same names, arities and conversions as the methods they wrap; a
  // failing call (no arguments, a quota exceeded) throws before anything is
  // announced, and a call that changes nothing announces nothing.
  const wrapped = {
    setItem(key, value) {
      if (arguments.length < 2 || this !== local()) return apply(setItem, this, arguments);
      const k = `${key}`;
      const v = `${value}`;
      const old = apply(getItem, this, [k]);
      apply(setItem, this, [k, v]);
      if (old !== v) announce(k, old, v);
    },
    removeItem(key) {
      if (arguments.length < 1 || this !== local()) return apply(removeItem, this, arguments);
      const k = `${key}`;
      const old = apply(getItem, this, [k]);
      apply(removeItem, this, [k]);
      if (old !== null) announce(k, old, null);
    },
    clear() {
      if (this !== local()) return apply(clear, this, arguments);
      const had = apply(lengthOf, this, []) > 0;
      apply(clear, this, []);
      if (had) announce(null, null, null);
    },
  };
  for (const name of ["setItem", "removeItem", "clear"]) {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    Object.defineProperty(proto, name, { ...d, value: wrapped[name] });
  }

  // Changes raised by one way and not yet heard from the other, oldest
  // first. A change WebKit drops leaves its entry until it is too old.
  const raisedByWebKit = [];
  const raisedByUs = [];
  const keepMs = 30000;
  const keepMax = 256;
  const prune = (list, at) => {
    while (list.length && (list.length > keepMax || at - list[0].at > keepMs)) apply(shift, list, []);
  };
  // Whether this is the first way a change arrives; the second is matched
  // against the first and dropped.
  const first = (own, other, key, oldValue, newValue) => {
    const at = now();
    prune(own, at);
    prune(other, at);
    const i = apply(findIndex, other, [(c) => c.key === key && c.oldValue === oldValue && c.newValue === newValue]);
    if (i >= 0) {
      apply(splice, other, [i, 1]);
      return false;
    }
    apply(push, own, [{ key, oldValue, newValue, at }]);
    return true;
  };

  // Registered before any page script, and capturing listeners at the target
  // run first: WebKit's own event is held back here when the change was
  // already raised.
  window.addEventListener(
    "storage",
    (event) => {
      if (!event.isTrusted || event.storageArea !== local()) return;
      if (!first(raisedByWebKit, raisedByUs, event.key, event.oldValue, event.newValue)) event.stopImmediatePropagation();
    },
    true,
  );

  const text = (v) => v === null || typeof v === "string";
  // Called by the native side with the change (JSON text of [key, oldValue,
  // newValue]) and the address of the page that made it.
  const raise = (change, url) => {
    if (typeof change !== "string" || typeof url !== "string") return;
    let c;
    try {
      c = parse(change);
    } catch (err) {
      return;
    }
    if (!isArray(c) || c.length !== 3 || !text(c[0]) || !text(c[1]) || !text(c[2])) return;
    const area = local();
    if (!area || !first(raisedByUs, raisedByWebKit, c[0], c[1], c[2])) return;
    const event = new NativeStorageEvent("storage", {
      key: c[0],
      oldValue: c[1],
      newValue: c[2],
      url,
      storageArea: area,
    });
    apply(dispatch, window, [event]);
  };
  Object.defineProperty(window, hookName, {
    value: raise,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
