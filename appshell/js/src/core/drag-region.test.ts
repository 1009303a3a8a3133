import { afterEach, describe, expect, it } from "vitest";
import { clearMocks, mockCalls, mockWindows } from "../mocks";
import { installDragRegion, isDragTarget } from "./drag-region";

afterEach(() => {
  clearMocks();
  document.body.innerHTML = "";
});

describe("drag region", () => {
  it.each([
    ['<div data-appshell-drag-region><span id="t">title</span></div>', true],
    ['<div data-appshell-drag-region id="t"></div>', true],
    ['<div data-appshell-drag-region><button><svg id="t"></svg></button></div>', false],
    ['<div data-appshell-drag-region><a href="#" id="t">x</a></div>', false],
    ['<div data-appshell-drag-region><input id="t"></div>', false],
    ['<div data-appshell-drag-region="false"><span id="t"></span></div>', false],
    ['<div><span id="t"></span></div>', false],
    ['<button><div data-appshell-drag-region><span id="t"></span></div></button>', true],
  ])("%s → %s", (html, expected) => {
    document.body.innerHTML = html;
    expect(isDragTarget(document.getElementById("t"))).toBe(expected);
  });

  it("starts a window move on a primary press only", async () => {
    mockWindows("main");
    const off = installDragRegion(document);
    document.body.innerHTML = '<div data-appshell-drag-region><span id="t"></span><button id="b"></button></div>';
    const press = (id: string, init: MouseEventInit) =>
      document.getElementById(id)!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, ...init }));
    press("t", { button: 2 });
    press("b", { button: 0 });
    press("t", { button: 0, detail: 1 });
    await Promise.resolve();
    expect(mockCalls()).toEqual([{ cmd: "plugin:window|start_dragging", args: { label: "main" } }]);
    off();
  });
});
