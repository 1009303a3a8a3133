import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { readStoredTheme, resolveStoredTheme } from ".";

// The page's inline bootstrap, run as the browser runs it while parsing the head.
const page = readFileSync(resolve(import.meta.dirname, "../../../index.html"), "utf8");
const bootScript = /<script>([\s\S]*?applyBootTheme[\s\S]*?)<\/script>/.exec(page)![1]!;
const runBootScript = () => new Function(bootScript)();

afterEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
  vi.restoreAllMocks();
});

describe("theme before the first paint", () => {
  it.each([
    [null, "light"],
    ["light", "light"],
    ["dark", "dark"],
    ["glacier", "light"],
    ["glacier-dark", "dark"],
    ["classic", "light"],
    ["Dark", "light"],
    ["", "light"],
    ["toString", "light"],
    ["midnight", "light"],
  ])("a stored %j gives %s, in the page and in the module alike", (stored, theme) => {
    if (stored !== null) localStorage.setItem("tq-theme", stored);
    runBootScript();
    expect(document.documentElement.getAttribute("data-theme")).toBe(theme);
    expect(resolveStoredTheme(stored)).toBe(theme);
    expect(readStoredTheme()).toBe(theme);
    // The bootstrap never writes: an aliased value stays as it was.
    expect(localStorage.getItem("tq-theme")).toBe(stored);
  });

  it("falls back to light when storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    document.documentElement.setAttribute("data-theme", "dark");
    runBootScript();
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(readStoredTheme()).toBe("light");
  });

  it("runs before the entry script, in the head", () => {
    expect(page.indexOf("applyBootTheme")).toBeLessThan(page.indexOf('type="module"'));
    expect(page).toContain("<title>Talvenquirrel Settings</title>");
    expect(page).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
  });
});
