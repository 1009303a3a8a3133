// The dropdown's behaviour in jsdom: names and roles, keyboard, type-ahead,
// search, actions and the ways it closes. Placement needs real layout and is
// checked in Chromium (kit.browser.test.ts).
import { describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { SelectDropdown, type SelectDropdownProps } from "./select-dropdown";
import { TYPE_AHEAD_WINDOW_MS, type SelectOption } from "./logic";

const APPS: SelectOption<string>[] = [
  { value: "safari", label: "Safari", groupLabel: "Browsers" },
  { value: "firefox", label: "Firefox", groupLabel: "Browsers", disabled: true },
  { value: "slack", label: "Slack", groupLabel: "Chat", description: "Team chat" },
  { value: "signal", label: "Signal", groupLabel: "Chat", accessibleDescription: "End-to-end encrypted" },
  { value: "spotify", label: "Spotify", dividerBefore: true },
  { value: "swift", label: "Swift" },
  { value: "terminal", label: "Terminal", disabled: true },
];

function Harness(props: Partial<SelectDropdownProps<string>> & { onPick?: (v: string) => void; initial?: string }) {
  const { onPick, initial = "slack", ...rest } = props;
  const [value, setValue] = useState(initial);
  return (
    <>
      <button type="button">before</button>
      <SelectDropdown
        ariaLabel="App"
        options={APPS}
        value={value}
        onChange={(v) => {
          onPick?.(v);
          setValue(v);
        }}
        placeholder="Pick an app"
        {...rest}
      />
      <button type="button">after</button>
    </>
  );
}

/** The label of the focused option (without its description). */
const focusedLabel = () => {
  const el = document.activeElement as HTMLElement | null;
  const option = APPS.find((o) => el?.getAttribute("role") === "option" && el.textContent?.startsWith(o.label));
  return option?.label ?? el?.textContent;
};

describe("SelectDropdown", () => {
  it("is driven by keyboard alone: opens, moves over enabled options, chooses and closes", async () => {
    const user = userEvent.setup();
    const onPick = vi.fn();
    render(<Harness onPick={onPick} />);
    const trigger = screen.getByRole("button", { name: "App: Slack. Team chat" });
    expect(trigger).toHaveAttribute("aria-haspopup", "listbox");
    expect(trigger).toHaveAttribute("aria-expanded", "false");

    trigger.focus();
    await user.keyboard("{ArrowDown}");
    expect(trigger).toHaveAttribute("aria-expanded", "true");
    const listbox = screen.getByRole("listbox", { name: "App" });
    expect(screen.getByRole("option", { name: /Slack/ })).toHaveFocus();
    expect(screen.getByRole("option", { name: /Slack/ })).toHaveAttribute("aria-selected", "true");

    // groups are labelled by their headings; the divider is a separator
    expect(within(listbox).getByRole("group", { name: "Chat" })).toBeInTheDocument();
    expect(within(listbox).getAllByRole("separator", { hidden: true })).toHaveLength(1);
    expect(screen.getByRole("option", { name: /Signal/ })).toHaveAccessibleDescription("End-to-end encrypted");
    expect(screen.getByRole("option", { name: /Firefox/ })).toHaveAttribute("aria-disabled", "true");

    await user.keyboard("{ArrowUp}");
    expect(focusedLabel()).toBe("Safari"); // Firefox is disabled
    await user.keyboard("{ArrowUp}");
    expect(focusedLabel()).toBe("Swift"); // wraps, Terminal is disabled
    await user.keyboard("{ArrowDown}");
    expect(focusedLabel()).toBe("Safari");
    await user.keyboard("{End}");
    expect(focusedLabel()).toBe("Swift");
    await user.keyboard("{Home}");
    expect(focusedLabel()).toBe("Safari");

    await user.keyboard("{Enter}");
    expect(onPick).toHaveBeenLastCalledWith("safari");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(screen.getByRole("button", { name: "App: Safari" })).toHaveFocus();

    for (const key of [" ", "Spacebar"]) {
      await user.keyboard("{ArrowDown}");
      await user.keyboard("{ArrowDown}");
      fireEvent.keyDown(document.activeElement!, { key });
      expect(screen.queryByRole("listbox")).toBeNull();
    }
    expect(onPick.mock.calls.map((c) => c[0])).toEqual(["safari", "slack", "signal"]);
  });

  it("takes Escape for itself and returns the focus to the trigger", async () => {
    const user = userEvent.setup();
    const outer = vi.fn();
    window.addEventListener("keydown", outer);
    try {
      render(<Harness />);
      await user.click(screen.getByRole("button", { name: /^App:/ }));
      expect(screen.getByRole("listbox")).toBeInTheDocument();
      await user.keyboard("{Escape}");
      expect(screen.queryByRole("listbox")).toBeNull();
      expect(screen.getByRole("button", { name: /^App:/ })).toHaveFocus();
      expect(outer).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener("keydown", outer);
    }
  });

  it("with a value that matches nothing shows the placeholder and focuses the first enabled option", async () => {
    const user = userEvent.setup();
    render(<Harness initial="nothing" />);
    const trigger = screen.getByRole("button", { name: "App: Pick an app" });
    await user.click(trigger);
    expect(focusedLabel()).toBe("Safari");
  });

  it("type-ahead cycles through options with the same first letter and narrows with more letters", async () => {
    // The keys' clock stands still unless the test moves it, so the keys fall
    // inside or outside the type-ahead window as written, however slow the
    // machine is between two of them.
    vi.useFakeTimers({ toFake: ["performance"] });
    try {
      const user = userEvent.setup();
      render(<Harness initial="safari" />);
      await user.click(screen.getByRole("button", { name: /^App:/ }));
      expect(focusedLabel()).toBe("Safari");
      await user.keyboard("s");
      expect(focusedLabel()).toBe("Slack");
      await user.keyboard("s");
      expect(focusedLabel()).toBe("Signal");
      await user.keyboard("s");
      expect(focusedLabel()).toBe("Spotify");
      await user.keyboard("{Home}");
      vi.advanceTimersByTime(TYPE_AHEAD_WINDOW_MS + 50);
      await user.keyboard("sw");
      expect(focusedLabel()).toBe("Swift");
    } finally {
      vi.useRealTimers();
    }
  });

  it("Tab closes the panel; with focusable actions it moves into the option's action, whose clicks never choose", async () => {
    const user = userEvent.setup();
    const onPick = vi.fn();
    const onDelete = vi.fn();
    const { unmount } = render(<Harness onPick={onPick} />);
    await user.click(screen.getByRole("button", { name: /^App:/ }));
    await user.tab();
    expect(screen.queryByRole("listbox")).toBeNull();
    unmount();

    render(
      <Harness
        onPick={onPick}
        optionActionsFocusable
        renderOptionAction={(o) => (
          <button type="button" aria-label={`Delete ${o.label}`} onClick={() => onDelete(o.value)}>
            ×
          </button>
        )}
      />,
    );
    await user.click(screen.getByRole("button", { name: /^App:/ }));
    expect(screen.queryByRole("button", { name: "Delete Firefox" })).toBeNull(); // disabled options get none
    await user.tab();
    expect(screen.getByRole("button", { name: "Delete Slack" })).toHaveFocus();
    await user.click(screen.getByRole("button", { name: "Delete Signal" }));
    expect(onDelete).toHaveBeenCalledWith("signal");
    expect(onPick).not.toHaveBeenCalled();
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    // leaving the panel for something outside closes it
    act(() => screen.getByRole("button", { name: "after" }).focus());
    await waitFor(() => expect(screen.queryByRole("listbox")).toBeNull());
  });

  it("searches label, description, group and value; clears the query on close", async () => {
    const user = userEvent.setup();
    render(<Harness searchable />);
    await user.click(screen.getByRole("button", { name: /^App:/ }));
    const search = screen.getByRole("searchbox", { name: "Filter App" });
    expect(search).toHaveFocus();
    expect(search).toHaveAttribute("placeholder", "Search options");
    // the list, not the panel, is the listbox when there is a search field
    expect(screen.getByRole("listbox", { name: "App" })).not.toContainElement(search);

    await user.type(search, "chat");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["SlackTeam chat", "SignalEnd-to-end encrypted"]);
    await user.keyboard("{ArrowDown}");
    expect(focusedLabel()).toBe("Slack");

    search.focus();
    await user.click(screen.getByRole("button", { name: "Clear search" }));
    expect(search).toHaveValue("");
    expect(search).toHaveFocus();
    await user.type(search, "zzz");
    expect(screen.getByText("No matching options")).toBeInTheDocument();

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    await user.click(screen.getByRole("button", { name: /^App:/ }));
    expect(screen.getByRole("searchbox")).toHaveValue("");
    expect(screen.getAllByRole("option")).toHaveLength(APPS.length);
  });

  it("closes on a press outside, a scroll outside, a resize, and when it becomes disabled; a disabled one never opens", async () => {
    const user = userEvent.setup();
    const { rerender } = render(<Harness />);
    const open = () => user.click(screen.getByRole("button", { name: /^App:/ }));

    await open();
    await user.click(screen.getByRole("button", { name: "before" }));
    expect(screen.queryByRole("listbox")).toBeNull();

    // a scroll made before the panel opened has its event at the next frame: it is not a scroll while open
    fireEvent.click(screen.getByRole("button", { name: /^App:/ }));
    fireEvent.scroll(document);
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    await act(() => new Promise((r) => requestAnimationFrame(r)));
    fireEvent.scroll(screen.getByRole("listbox"));
    expect(screen.getByRole("listbox")).toBeInTheDocument(); // inside the panel
    fireEvent.scroll(document);
    expect(screen.queryByRole("listbox")).toBeNull();

    await open();
    fireEvent(window, new Event("resize"));
    expect(screen.queryByRole("listbox")).toBeNull();

    await open();
    rerender(<Harness disabled />);
    expect(screen.queryByRole("listbox")).toBeNull();
    const trigger = screen.getByRole("button", { name: /^App:/ });
    expect(trigger).toBeDisabled();
    fireEvent.click(trigger);
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});
