// Tells the native side once this page has painted its first content, so that
// the pages of hidden windows start loading only when the shown window has
// something on screen (they all share one web process, and its one thread).
// Run at document start in the top frame of every app page.
(() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.appshell_painted;
  if (!handler) return;
  let told = false;
  const tell = () => {
    if (told) return;
    told = true;
    try {
      handler.postMessage("");
    } catch (err) {
      // the bridge is gone (the page is being torn down)
    }
  };
  const types = typeof PerformanceObserver === "function" ? PerformanceObserver.supportedEntryTypes : null;
  if (types && types.includes("paint")) {
    new PerformanceObserver((list, observer) => {
      if (!list.getEntriesByName("first-contentful-paint").length) return;
      observer.disconnect();
      tell();
    }).observe({ type: "paint", buffered: true });
  } else {
    // No paint timing: the first frame after the load.
    addEventListener("load", () => requestAnimationFrame(() => setTimeout(tell, 0)));
  }
})();
