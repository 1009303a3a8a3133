// The kit's controls in jsdom: roles, names and states that assistive
// technology reads, and what a click or a key does.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ToggleSwitch } from "./toggle-switch";
import { SegmentedControl } from "./segmented-control";
import { Tooltip } from "./tooltip";
import { SettingsGroup, AdvancedDisclosure } from "./settings-group";
import { StepDots } from "./step-dots";
import { PrimaryButton } from "./primary-button";
import { ModalDialog } from "./modal-dialog";
import { SelectDropdown } from "./select-dropdown";

describe("ToggleSwitch", () => {
  it("is a named switch that flips through onChange, and does nothing while disabled", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    const { rerender } = render(<ToggleSwitch checked={false} onChange={onChange} ariaLabel="Live Preview" ariaDescribedBy="hint" />);
    const sw = screen.getByRole("switch", { name: "Live Preview" });
    expect(sw).toHaveAttribute("aria-checked", "false");
    expect(sw).toHaveAttribute("aria-describedby", "hint");
    await user.click(sw);
    expect(onChange).toHaveBeenLastCalledWith(true);

    rerender(<ToggleSwitch checked onChange={onChange} ariaLabel="Live Preview" />);
    sw.focus();
    await user.keyboard(" ");
    expect(onChange).toHaveBeenLastCalledWith(false);

    onChange.mockClear();
    rerender(<ToggleSwitch checked onChange={onChange} disabled ariaLabel="Live Preview" />);
    expect(sw).toHaveAttribute("aria-disabled", "true");
    await user.click(sw);
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe("SegmentedControl", () => {
  it("presses the current value, reports every click (the pressed one too) and shows hints as tooltips", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(
      <SegmentedControl
        ariaLabel="Input style"
        value="clipboard"
        onChange={onChange}
        options={[
          { value: "clipboard", label: "Clipboard" },
          { value: "keystroke", label: "Keystroke", hint: "Can help when pasting is blocked." },
          { value: "off", label: "Off", disabled: true },
        ]}
      />,
    );
    const group = screen.getByRole("group", { name: "Input style" });
    const [clipboard, keystroke, off] = within(group).getAllByRole("button");
    expect(clipboard).toHaveAttribute("aria-pressed", "true");
    expect(keystroke).toHaveAttribute("aria-pressed", "false");
    await user.click(clipboard!);
    await user.click(keystroke!);
    await user.click(off!);
    expect(onChange.mock.calls).toEqual([["clipboard"], ["keystroke"]]);

    await user.hover(keystroke!);
    expect(screen.getByRole("tooltip")).toHaveTextContent("Can help when pasting is blocked.");
  });
});

describe("Tooltip", () => {
  it("opens on hover and on keyboard focus, closes on leave, blur and Escape; adds nothing for empty content", async () => {
    const user = userEvent.setup();
    const { rerender } = render(
      <Tooltip content="Explains the thing" bubbleId="explain">
        <button type="button" aria-describedby="explain">
          Thing
        </button>
      </Tooltip>,
    );
    const button = screen.getByRole("button", { name: "Thing" });
    expect(screen.queryByRole("tooltip")).toBeNull();
    // closed, the description is still there for the explained control
    expect(button).toHaveAccessibleDescription("Explains the thing");

    await user.hover(button);
    expect(screen.getByRole("tooltip")).toHaveAttribute("id", "explain");
    await user.unhover(button);
    expect(screen.queryByRole("tooltip")).toBeNull();

    await user.tab();
    expect(button).toHaveFocus();
    expect(screen.getByRole("tooltip")).toHaveTextContent("Explains the thing");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("tooltip")).toBeNull();
    await user.tab();
    await user.tab({ shift: true });
    expect(screen.getByRole("tooltip")).toBeInTheDocument();
    await user.tab();
    expect(screen.queryByRole("tooltip")).toBeNull();

    rerender(
      <Tooltip content="">
        <button type="button">Thing</button>
      </Tooltip>,
    );
    await user.hover(screen.getByRole("button"));
    expect(screen.queryByRole("tooltip")).toBeNull();
    expect(document.querySelector("[data-slot='tooltip-trigger']")).toBeNull();
  });
});

describe("groups, disclosure, steps, buttons", () => {
  it("labels a group by its heading, with the slug id unless one is given", () => {
    render(
      <>
        <SettingsGroup title="Audio & Input" first>
          <p>row</p>
        </SettingsGroup>
        <SettingsGroup title="Hotkeys" id="hotkeys-heading" />
      </>,
    );
    expect(screen.getByRole("region", { name: "Audio & Input" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Audio & Input" })).toHaveAttribute("id", "settings-group-audio-input");
    expect(screen.getByRole("heading", { name: "Hotkeys" })).toHaveAttribute("id", "hotkeys-heading");
  });

  it("expands and collapses the advanced rows", async () => {
    const user = userEvent.setup();
    function Harness() {
      const [open, setOpen] = useState(false);
      return (
        <AdvancedDisclosure open={open} onToggle={() => setOpen((o) => !o)}>
          <p>Typing Delay</p>
        </AdvancedDisclosure>
      );
    }
    render(<Harness />);
    const button = screen.getByRole("button", { name: "Advanced" });
    expect(button).toHaveAttribute("aria-expanded", "false");
    expect(screen.queryByText("Typing Delay")).toBeNull();
    await user.click(button);
    expect(button).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByText("Typing Delay")).toBeVisible();
    await user.click(button);
    expect(screen.queryByText("Typing Delay")).toBeNull();
  });

  it("marks done, current and later steps", () => {
    render(<StepDots current={2} total={4} />);
    expect(screen.getByText("Step 2 of 4")).toBeInTheDocument();
    const bars = [...document.querySelectorAll("[data-slot='step-dots'] [data-state]")].map((b) => b.getAttribute("data-state"));
    expect(bars).toEqual(["done", "current", "todo", "todo"]);
  });

  it("disables a loading primary button", async () => {
    const onClick = vi.fn();
    render(
      <PrimaryButton loading onClick={onClick}>
        Save
      </PrimaryButton>,
    );
    const button = screen.getByRole("button", { name: "Save" });
    expect(button).toBeDisabled();
    expect(button).toHaveAttribute("aria-busy", "true");
  });
});

describe("ModalDialog", () => {
  // jsdom lays nothing out; the focus trap counts elements without boxes as hidden.
  beforeEach(() => {
    vi.spyOn(Element.prototype, "getClientRects").mockImplementation(() => [new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList);
  });
  afterEach(() => vi.restoreAllMocks());

  function Harness({ dismissible = true, onDismiss = () => {} }: { dismissible?: boolean; onDismiss?: () => void }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Open
        </button>
        <ModalDialog
          open={open}
          dismissible={dismissible}
          labelledBy="dlg-title"
          onDismiss={() => {
            onDismiss();
            setOpen(false);
          }}
        >
          <h2 id="dlg-title">Turn off Lockdown Mode?</h2>
          <button type="button">Cancel</button>
          <SelectDropdown ariaLabel="Idle lock" value={0} onChange={() => {}} options={[{ value: 0, label: "Never" }, { value: 300, label: "5 min" }]} />
        </ModalDialog>
      </>
    );
  }

  it("is a named modal dialog that takes the focus, closes on Escape and gives the focus back", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    const opener = screen.getByRole("button", { name: "Open" });
    await user.click(opener);
    const dialog = screen.getByRole("dialog", { name: "Turn off Lockdown Mode?" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    await waitFor(() => expect(screen.getByRole("button", { name: "Cancel" })).toHaveFocus());
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(opener).toHaveFocus());
  });

  it("Escape dismisses only the topmost of two stacked dialogs", async () => {
    const user = userEvent.setup();
    const dismissed: string[] = [];
    function Stacked() {
      const [inner, setInner] = useState(false);
      return (
        <ModalDialog open ariaLabel="Outer" onDismiss={() => dismissed.push("outer")}>
          <button type="button" onClick={() => setInner(true)}>
            outer button
          </button>
          <ModalDialog
            open={inner}
            layer="top"
            ariaLabel="Inner"
            onDismiss={() => {
              dismissed.push("inner");
              setInner(false);
            }}
          >
            <button type="button">inner button</button>
          </ModalDialog>
        </ModalDialog>
      );
    }
    render(<Stacked />);
    await waitFor(() => expect(screen.getByRole("button", { name: "outer button" })).toHaveFocus());
    await user.click(screen.getByRole("button", { name: "outer button" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "inner button" })).toHaveFocus());
    await user.keyboard("{Escape}");
    expect(dismissed).toEqual(["inner"]);
    expect(screen.getByRole("dialog", { name: "Outer" })).toBeInTheDocument();
  });

  it("lets an open dropdown inside take Escape first, and stays while not dismissible", async () => {
    const user = userEvent.setup();
    const onDismiss = vi.fn();
    const { unmount } = render(<Harness onDismiss={onDismiss} />);
    await user.click(screen.getByRole("button", { name: "Open" }));
    await user.click(screen.getByRole("button", { name: "Idle lock: Never" }));
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(onDismiss).not.toHaveBeenCalled();
    unmount();

    render(<Harness dismissible={false} onDismiss={onDismiss} />);
    await user.click(screen.getByRole("button", { name: "Open" }));
    await user.keyboard("{Escape}");
    fireEvent.click(document.querySelector("[data-slot='dialog-backdrop']")!);
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(onDismiss).not.toHaveBeenCalled();
  });

  it("takes the second click of a double click that lands on the backdrop for no dismissal", async () => {
    const user = userEvent.setup();
    const onDismiss = vi.fn();
    render(<Harness onDismiss={onDismiss} />);
    await user.click(screen.getByRole("button", { name: "Open" }));
    const backdrop = document.querySelector("[data-slot='dialog-backdrop']")!;
    fireEvent.click(backdrop, { detail: 2 });
    expect(onDismiss).not.toHaveBeenCalled();
    fireEvent.click(backdrop, { detail: 1 });
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });
});
