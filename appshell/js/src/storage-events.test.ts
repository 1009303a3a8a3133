// The storage-event script the GTK backend puts into every app page: what a
// page announces when it changes its local storage, and what it raises when
// another window's change is handed to it. jsdom raises no "storage" events
// between windows of its own, so these pages behave like pages whose engine
// dropped them; that both ways together raise a change once is shown in the
// real shell (tests/appshell).
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const script = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../src/gtk/storage_events.js"), "utf8");

type Raise = (change: unknown, url: unknown) => void;
type PageWindow = Window & typeof globalThis & { eval(code: string): unknown; __APPSHELL_STORAGE_EVENT__?: Raise };

// A page of its own (jsdom's environment instance makes more of its kind),
// with the native message handler the script posts to, or without it.
function page(options: { bridge?: boolean; script?: boolean } = {}) {
  const JSDOM = (globalThis as unknown as { jsdom: { constructor: new (html: string, o: object) => { window: PageWindow } } })
    .jsdom.constructor;
  const dom = new JSDOM("<!doctype html><p>page</p>", { url: "http://localhost/index.html", runScripts: "outside-only" });
  const win = dom.window;
  const posted: unknown[] = [];
  if (options.bridge !== false) {
    (win as unknown as { webkit: unknown }).webkit = {
      messageHandlers: { appshell_storage: { postMessage: (m: string) => posted.push(JSON.parse(m)) } },
    };
  }
  if (options.script !== false) win.eval(script);
  return { win, posted };
}

describe("a page's own changes", () => {
  it("announces each change of local storage once, with the old and the new value", () => {
    const { win, posted } = page();
    const steps: [string, (s: Storage) => void, unknown[]][] = [
      ["a new key", (s) => s.setItem("a", "1"), [["a", null, "1"]]],
      ["the same value again", (s) => s.setItem("a", "1"), []],
      ["a value converted to text", (s) => s.setItem("a", 2 as unknown as string), [["a", "1", "2"]]],
      ["a key converted to text", (s) => s.setItem(7 as unknown as string, "x"), [["7", null, "x"]]],
      ["a removed key", (s) => s.removeItem("a"), [["a", "2", null]]],
      ["a key that is not there", (s) => s.removeItem("a"), []],
      ["a clear with something stored", (s) => s.clear(), [[null, null, null]]],
      ["a clear of nothing", (s) => s.clear(), []],
    ];
    for (const [what, step, announced] of steps) {
      posted.length = 0;
      step(win.localStorage);
      expect(posted, what).toEqual(announced);
    }
    win.sessionStorage.setItem("own", "x");
    win.sessionStorage.clear();
    expect(posted, "session storage is the window's own").toEqual([]);
  });

  it("keeps the methods' shapes and failures, and a failed call announces nothing", () => {
    const { win, posted } = page();
    const proto = win.Storage.prototype;
    expect([proto.setItem.name, proto.setItem.length, proto.removeItem.length, proto.clear.length]).toEqual([
      "setItem",
      2,
      1,
      0,
    ]);
    win.localStorage.setItem("kept", "before");
    posted.length = 0;
    const s = win.localStorage as unknown as { setItem(...a: unknown[]): void; removeItem(...a: unknown[]): void };
    expect(() => s.setItem("only a key")).toThrow(win.TypeError);
    expect(() => s.setItem(Symbol("k"), "v")).toThrow(win.TypeError);
    expect(() => s.removeItem()).toThrow(win.TypeError);
    expect(() => win.localStorage.setItem("kept", "x".repeat(6_000_000))).toThrow(/quota/i);
    expect(win.localStorage.getItem("kept")).toBe("before");
    expect(posted).toEqual([]);
  });

  it("leaves a page without the native handler as it was", () => {
    const { win } = page({ bridge: false });
    expect(win.__APPSHELL_STORAGE_EVENT__).toBeUndefined();
    const pristine = page({ script: false }).win;
    for (const name of ["setItem", "removeItem", "clear"] as const)
      expect(String(win.Storage.prototype[name])).toBe(String(pristine.Storage.prototype[name]));
  });
});

describe("another window's changes", () => {
  it("raises a StorageEvent with the change, the writer's address and this window's storage", () => {
    const { win } = page();
    const heard: unknown[] = [];
    win.addEventListener("storage", (e) => {
      heard.push([e.key, e.oldValue, e.newValue, e.url, e.storageArea === win.localStorage, e instanceof win.StorageEvent]);
    });
    win.onstorage = (e) => heard.push(["onstorage", e.key, e.bubbles, e.cancelable]);
    const value = "say \"hi\" </script> ${x} \u2028";
    win.__APPSHELL_STORAGE_EVENT__!(JSON.stringify(["tq-theme", null, value]), "http://localhost/hud");
    win.__APPSHELL_STORAGE_EVENT__!(JSON.stringify([null, null, null]), "http://localhost/hud");
    expect(heard).toEqual([
      ["tq-theme", null, value, "http://localhost/hud", true, true],
      ["onstorage", "tq-theme", false, false],
      [null, null, null, "http://localhost/hud", true, true],
      ["onstorage", null, false, false],
    ]);
  });

  it("raises a change handed over twice twice, when no event of the engine's own stands for it", () => {
    const { win } = page();
    let heard = 0;
    win.addEventListener("storage", () => heard++);
    const change = JSON.stringify(["k", null, "v"]);
    win.__APPSHELL_STORAGE_EVENT__!(change, "http://localhost/hud");
    win.__APPSHELL_STORAGE_EVENT__!(change, "http://localhost/hud");
    expect(heard).toBe(2);
  });

  it.each([
    ["not JSON", "{", "http://localhost/"],
    ["not a list", JSON.stringify({ key: "k" }), "http://localhost/"],
    ["too short", JSON.stringify(["k", null]), "http://localhost/"],
    ["a number for a value", JSON.stringify(["k", null, 1]), "http://localhost/"],
    ["no address", JSON.stringify(["k", null, "v"]), null],
    ["not text", 42, "http://localhost/"],
  ])("raises nothing for a change that is %s", (_what, change, url) => {
    const { win } = page();
    let heard = 0;
    win.addEventListener("storage", () => heard++);
    win.__APPSHELL_STORAGE_EVENT__!(change, url);
    expect(heard).toBe(0);
  });

  it("cannot be replaced by the page", () => {
    const { win } = page();
    const hook = win.__APPSHELL_STORAGE_EVENT__;
    expect(() => win.eval('"use strict"; window.__APPSHELL_STORAGE_EVENT__ = () => {};')).toThrow(win.TypeError);
    expect(win.__APPSHELL_STORAGE_EVENT__).toBe(hook);
  });
});
