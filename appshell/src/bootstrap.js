// Defines window.__APPSHELL_INTERNALS__ in every page of the app origin, at
// document start and before any page script. The native side puts the
// window's label, as a JSON string, where the label placeholder stands.
(() => {
  "use strict";
  if (window.__APPSHELL_INTERNALS__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.appshell_ipc;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const callbacks = new Map();
  let next = 1;
  const internals = {
    label: __APPSHELL_LABEL__,
    postMessage(message) {
      return post(String(message)).then((reply) => String(reply));
    },
    registerCallback(fn) {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    deliver(message) {
      let parsed;
      try {
        parsed = JSON.parse(message);
      } catch (err) {
        return;
      }
      const fn = callbacks.get(parsed.callback);
      if (!fn) return;
      try {
        fn(parsed.payload);
      } catch (err) {
        setTimeout(() => {
          throw err;
        });
      }
    },
  };
  Object.defineProperty(window, "__APPSHELL_INTERNALS__", {
    value: Object.freeze(internals),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
