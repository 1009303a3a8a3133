import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "@testing-library/react";
import { useAnimatedStyle, type MotionSpec, type StyleTarget } from "./motion";

const animate = vi.hoisted(() => vi.fn());
vi.mock("motion/mini", () => ({ animate }));

const TIMED: MotionSpec = { kind: "timed", duration: 0.2 };

function Box({ target, initial }: { target: StyleTarget; initial?: StyleTarget }) {
  const ref = useAnimatedStyle<HTMLDivElement>(target, TIMED, false, initial);
  return <div ref={ref} data-testid="box" />;
}

let frames: Array<{ id: number; fn: FrameRequestCallback }> = [];
let nextFrame = 1;
const runFrame = () => {
  const due = frames;
  frames = [];
  for (const f of due) f.fn(0);
};

beforeEach(() => {
  frames = [];
  animate.mockReset();
  animate.mockImplementation(() => ({ stop: vi.fn(), cancel: vi.fn() }));
  vi.stubGlobal("requestAnimationFrame", (fn: FrameRequestCallback) => {
    frames.push({ id: nextFrame, fn });
    return nextFrame++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => {
    frames = frames.filter((f) => f.id !== id);
  });
  // jsdom has no animation engine; the hook only needs the method to be there
  (HTMLElement.prototype as { animate?: unknown }).animate = () => undefined;
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete (HTMLElement.prototype as { animate?: unknown }).animate;
});

describe("useAnimatedStyle", () => {
  it("starts a change of target at the next frame, not in the commit, and only the newest of several", () => {
    const view = render(<Box target={{ opacity: 0 }} />);
    const box = view.getByTestId("box");
    expect(box.style.opacity).toBe("0"); // mounted at its target, nothing to animate
    expect(frames).toHaveLength(0);

    view.rerender(<Box target={{ opacity: 1 }} />);
    expect(animate).not.toHaveBeenCalled();
    view.rerender(<Box target={{ opacity: 0.5, width: 80 }} />);
    expect(animate).not.toHaveBeenCalled();
    expect(frames).toHaveLength(1);

    runFrame();
    expect(animate).toHaveBeenCalledTimes(1);
    expect(animate.mock.calls[0]![0]).toBe(box);
    expect(animate.mock.calls[0]![1]).toEqual({ opacity: "0.5", width: "80px" });
  });

  it("shows an entry's first keyframe at once and animates from it at the next frame", () => {
    const view = render(<Box target={{ opacity: 1, scale: 1 }} initial={{ opacity: 0, scale: 0.9 }} />);
    const box = view.getByTestId("box");
    expect(box.style.opacity).toBe("0");
    expect(box.style.scale).toBe("0.9");
    expect(animate).not.toHaveBeenCalled();
    runFrame();
    expect(animate.mock.calls[0]![1]).toEqual({ opacity: ["0", "1"], scale: ["0.9", "1"] });
  });

  it("stops the running animation at a new target and starts nothing for an element that left before its frame", () => {
    const first = { stop: vi.fn(), cancel: vi.fn() };
    animate.mockReturnValueOnce(first);
    const view = render(<Box target={{ opacity: 0 }} />);
    view.rerender(<Box target={{ opacity: 1 }} />);
    runFrame();
    view.rerender(<Box target={{ opacity: 0 }} />);
    expect(first.stop).toHaveBeenCalledTimes(1); // where it stands: the next one starts from there

    view.unmount();
    runFrame();
    expect(animate).toHaveBeenCalledTimes(1);
    expect(first.cancel).not.toHaveBeenCalled(); // stopped already; nothing else was running
  });
});
