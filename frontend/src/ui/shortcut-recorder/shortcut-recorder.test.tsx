import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { socketDouble } from "../../test/socket-double";
import {
  duplicateShortcutMessage,
  normalizeShortcut,
  reservedShortcutWarning,
  shortcutKeyCaps,
  shortcutNote,
} from "./rules";
import { ShortcutRecorder } from "./shortcut-recorder";

describe("shortcut rules", () => {
  it.each([
    [" Cmd + Space ", "win+space"],
    ["Super+L", "win+l"],
    ["LEFT WIN+d", "win+d"],
    ["right win", "win"],
    ["Meta+Shift+K", "win+shift+k"],
    ["ctrl + a", "ctrl+a"],
    ["", ""],
  ])("normalizeShortcut(%j) is %j", (text, normal) => {
    expect(normalizeShortcut(text)).toBe(normal);
  });

  it.each([
    ["Cmd + Space", "Windows uses Win+Space to switch input language. Both actions will fire on every press."],
    ["win", "Windows opens the Start menu when you press Win, so this shortcut may steal focus."],
    ["Win+L", "Windows locks the screen on Win+L and the system blocks apps from intercepting it."],
    ["super+d", "Windows shows the desktop on Win+D. Both actions will fire on every press."],
    ["win+shift+l", null],
    ["", null],
  ])("reservedShortcutWarning(%j)", (text, warning) => {
    expect(reservedShortcutWarning(text)).toBe(warning);
  });

  it.each([
    ["Cmd+Shift+K", ["win+shift+k"], "This key is already used by another shortcut."],
    ["ctrl+a", ["", "ctrl + a"], "This key is already used by another shortcut."],
    ["ctrl+a", ["", null, undefined, "ctrl+b"], null],
    ["", ["", ""], null],
  ] as const)("duplicateShortcutMessage(%j, %j)", (text, others, message) => {
    expect(duplicateShortcutMessage(text, others)).toBe(message);
  });

  it.each([
    ["ctrl+alt+`", ["Ctrl", "Alt", "`"]],
    ["CTRL + Space", ["Ctrl", "Space"]],
    ["PgUp+f5", ["PgUp", "F5"]],
    [" + +", []],
  ])("key caps of %j", (shortcut, parts) => {
    expect(shortcutKeyCaps(shortcut)).toEqual(parts);
  });

  it("a reserved warning wins over the duplicate message", () => {
    expect(shortcutNote("Win+L", ["win+l"])).toBe("Windows locks the screen on Win+L and the system blocks apps from intercepting it.");
    expect(shortcutNote("ctrl+k", ["Ctrl+K"])).toBe("This key is already used by another shortcut.");
    expect(shortcutNote("ctrl+k", ["ctrl+j"])).toBeNull();
  });
});

describe("ShortcutRecorder", () => {
  let lines: string[];
  beforeEach(() => {
    lines = [];
    vi.spyOn(console, "log").mockImplementation((t: string) => void lines.push(t));
  });
  afterEach(() => vi.restoreAllMocks());

  function Recorder({ socket, target, initial = "", onValue }: { socket: ReturnType<typeof socketDouble>; target?: string; initial?: string; onValue?: (v: string) => void }) {
    const [value, setValue] = useState(initial);
    return (
      <ShortcutRecorder
        value={value}
        onChange={(v) => {
          onValue?.(v);
          setValue(v);
        }}
        send={socket.send}
        subscribe={socket.subscribe}
        captureTarget={target}
        ariaLabel={target ?? "Shortcut"}
        clearAriaLabel="Clear Toggle shortcut"
      />
    );
  }

  it("captures through the socket: start, held keys as pills, the final keys for its own target only", async () => {
    const user = userEvent.setup();
    const socket = socketDouble();
    const onValue = vi.fn();
    render(
      <>
        <Recorder socket={socket} target="push_to_talk" onValue={onValue} />
        <Recorder socket={socket} target="toggle" />
      </>,
    );
    const field = screen.getByRole("button", { name: "push_to_talk: Not set" });
    await user.click(field);
    expect(socket.sent).toEqual([{ type: "shortcut.capture.start", target: "push_to_talk" }]);
    expect(field).not.toHaveFocus();
    expect(lines).toEqual(["[Hotkey] focus blurred reason=capture-start", "[Hotkey] capture mode entered"]);
    expect(screen.getByRole("button", { name: "push_to_talk: Press shortcut" })).toBeInTheDocument();
    expect(screen.getByText("Esc to cancel")).toBeInTheDocument();

    socket.push({ type: "shortcut.capturing", keys: "ctrl + alt", target: "push_to_talk" });
    expect([...document.querySelectorAll("[data-slot='shortcut-pill']")].map((p) => p.textContent)).toEqual(["ctrl", "alt"]);
    socket.push({ type: "shortcut.capturing", keys: "ctrl+alt+k" }); // no target: for everyone
    expect(document.querySelectorAll("[data-slot='shortcut-pill']")).toHaveLength(3);

    socket.push({ type: "shortcut.captured", keys: "ctrl+j", target: "toggle" }); // another recorder's
    expect(onValue).not.toHaveBeenCalled();
    socket.push({ type: "shortcut.captured", keys: "ctrl+alt+k", target: "push_to_talk" });
    expect(onValue).toHaveBeenCalledWith("ctrl+alt+k");
    expect(screen.getByRole("button", { name: "push_to_talk: ctrl+alt+k" })).toHaveAttribute("data-state", "idle");
    expect(lines.at(-1)).toBe("[Hotkey] capture mode exited key=ctrl+alt+k");
    // the toggle recorder was never capturing and ignored all of it
    expect(screen.getByRole("button", { name: "toggle: Not set" })).toBeInTheDocument();
  });

  it("does nothing and logs nothing while the socket is down", async () => {
    const user = userEvent.setup();
    const socket = socketDouble(false);
    render(<Recorder socket={socket} />);
    await user.click(screen.getByRole("button", { name: "Shortcut: Not set" }));
    expect(socket.send).toHaveBeenCalledTimes(1);
    expect(socket.sent).toEqual([]);
    expect(lines).toEqual([]);
    expect(screen.getByRole("button", { name: "Shortcut: Not set" })).toHaveAttribute("data-state", "idle");
  });

  it("Escape cancels at window level before a dialog behind sees it; a second click cancels too", async () => {
    const user = userEvent.setup();
    const socket = socketDouble();
    const dialogEscape = vi.fn();
    render(
      <div onKeyDown={(e) => e.key === "Escape" && dialogEscape()}>
        <Recorder socket={socket} initial="ctrl+k" />
      </div>,
    );
    const field = screen.getByRole("button", { name: "Shortcut: ctrl+k" });
    await user.click(field);
    field.focus(); // even with the focus back on it, keys go no further
    await user.keyboard("{Enter}");
    expect(socket.sent).toHaveLength(1);
    await user.keyboard("{Escape}");
    expect(dialogEscape).not.toHaveBeenCalled();
    expect(socket.sent.at(-1)).toEqual({ type: "shortcut.capture.stop" });
    expect(lines.at(-1)).toBe("[Hotkey] capture mode cancelled");
    expect(field).toHaveAttribute("data-state", "idle");

    await user.keyboard("{Escape}"); // no longer capturing: passes on
    expect(dialogEscape).toHaveBeenCalledTimes(1);

    await user.click(field);
    await user.click(field);
    expect(socket.sent.map((m) => m.type)).toEqual([
      "shortcut.capture.start",
      "shortcut.capture.stop",
      "shortcut.capture.start",
      "shortcut.capture.stop",
    ]);
  });

  it("the clear button shows while capturing a set value, empties it and does not restart the capture", async () => {
    const user = userEvent.setup();
    const socket = socketDouble();
    const onValue = vi.fn();
    render(<Recorder socket={socket} initial="ctrl+k" onValue={onValue} />);
    expect(screen.queryByRole("button", { name: "Clear Toggle shortcut" })).toBeNull();
    await user.click(screen.getByRole("button", { name: "Shortcut: ctrl+k" }));
    await user.click(screen.getByRole("button", { name: "Clear Toggle shortcut" }));
    expect(onValue).toHaveBeenCalledWith("");
    expect(socket.sent.map((m) => m.type)).toEqual(["shortcut.capture.start", "shortcut.capture.stop"]);
    expect(lines.at(-1)).toBe("[Hotkey] capture mode exited reason=clear");
    expect(screen.getByRole("button", { name: "Shortcut: Not set" })).toHaveAttribute("data-state", "idle");
    // with no value set there is nothing to clear
    await user.click(screen.getByRole("button", { name: "Shortcut: Not set" }));
    expect(screen.queryByRole("button", { name: "Clear Toggle shortcut" })).toBeNull();
  });

  it("ends the capture when the focus moves on to another control, not while it stays in the recorder", async () => {
    const user = userEvent.setup();
    const socket = socketDouble();
    render(
      <>
        <Recorder socket={socket} initial="ctrl+k" />
        <button type="button">Next</button>
      </>,
    );
    const field = screen.getByRole("button", { name: "Shortcut: ctrl+k" });
    await user.click(field);
    act(() => field.focus());
    await user.tab(); // the clear button is the recorder's own
    expect(screen.getByRole("button", { name: "Clear Toggle shortcut" })).toHaveFocus();
    expect(field).toHaveAttribute("data-state", "capturing");
    await user.tab();
    expect(screen.getByRole("button", { name: "Next" })).toHaveFocus();
    expect(socket.sent.map((m) => m.type)).toEqual(["shortcut.capture.start", "shortcut.capture.stop"]);
    expect(lines.at(-1)).toBe("[Hotkey] capture mode cancelled");
    expect(field).toHaveAttribute("data-state", "idle");
  });

  it("going away while capturing stops the capture at the engine", async () => {
    const user = userEvent.setup();
    const socket = socketDouble();
    const { unmount } = render(<Recorder socket={socket} />);
    await user.click(screen.getByRole("button"));
    unmount();
    expect(socket.sent.map((m) => m.type)).toEqual(["shortcut.capture.start", "shortcut.capture.stop"]);
  });
});
