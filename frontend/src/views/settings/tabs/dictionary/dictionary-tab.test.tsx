// The Dictionary tab wired to a settings copy as the root holds it: what a
// person types and presses becomes exactly which patch, and the keyboard.
import { useState } from "react";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { EngineConfig } from "../../../../foundation/api";
import { DictionaryTab } from "./DictionaryTab";

function Harness({ initial, onPatch }: { initial: EngineConfig; onPatch: (p: EngineConfig) => void }) {
  const [config, setConfig] = useState(initial);
  return (
    <DictionaryTab
      config={config}
      onConfigChange={(patch) => {
        onPatch(patch);
        setConfig((c) => ({ ...c, ...patch }));
      }}
    />
  );
}

function setup(initial: EngineConfig) {
  const onPatch = vi.fn();
  const user = userEvent.setup({ delay: null });
  render(<Harness initial={initial} onPatch={onPatch} />);
  return { user, onPatch, word: () => screen.getByRole("textbox", { name: "Dictionary entry word" }) };
}

const rows = () => screen.queryAllByRole("listitem").map((li) => li.getAttribute("aria-label"));

describe("DictionaryTab", { timeout: 30_000 }, () => {
  it("adds a filter with Enter and a replacement through the opened field; Escape closes the field, then clears the word", async () => {
    const { user, onPatch, word } = setup({ setup_completed: true, word_filters: [], word_replacements: {} });
    expect(screen.getByText(/Teach Talvenquirrel your vocabulary/)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Filter" })).toBeDisabled();

    await user.type(word(), "  Um  {Enter}");
    expect(onPatch).toHaveBeenLastCalledWith({ word_filters: ["um"] });
    expect(word()).toHaveValue("");
    expect(screen.getByText("Filter out words to ignore, or swap one word for another.")).toBeInTheDocument();

    await user.type(word(), "teh");
    await user.click(screen.getByRole("button", { name: "Replace" }));
    const replacement = screen.getByRole("textbox", { name: "Replacement word" });
    expect(replacement).toHaveFocus();
    expect(screen.queryByRole("button", { name: "Filter" })).toBeNull();
    expect(screen.getByRole("button", { name: "Save" })).toBeDisabled();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("textbox", { name: "Replacement word" })).toBeNull();
    expect(word()).toHaveValue("teh");
    expect(word()).toHaveFocus(); // not lost with the field that had it
    await user.keyboard("{Escape}");
    expect(word()).toHaveValue("");

    await user.type(word(), "Teh");
    await user.click(screen.getByRole("button", { name: "Replace" }));
    await user.keyboard("The{Enter}");
    expect(onPatch).toHaveBeenLastCalledWith({ word_replacements: { teh: "The" } });
    expect(rows()).toEqual(['Replace "teh" with "The"', 'Filter out "um"']);
    expect(screen.queryByRole("textbox", { name: "Replacement word" })).toBeNull();
    expect(word()).toHaveFocus(); // ready for the next word

    // a filter already listed changes nothing
    onPatch.mockClear();
    await user.type(word(), "UM{Enter}");
    expect(onPatch).not.toHaveBeenCalled();
  });

  it("edits a replacement in place, refuses an empty or taken word, cancels with Escape and removes exactly one entry", async () => {
    const { user, onPatch } = setup({
      setup_completed: true,
      word_filters: ["um"],
      word_replacements: { one: "1", two: "2", three: "3" },
    });
    const row = () => screen.getByRole("listitem", { name: 'Replace "two" with "2"' });
    await user.click(within(row()).getByRole("button", { name: "Edit entry" }));
    const editWord = screen.getByRole("textbox", { name: "Edit word" });
    expect(editWord).toHaveFocus();
    expect(editWord).toHaveValue("two");

    await user.clear(editWord);
    await user.keyboard("{Enter}");
    expect(onPatch).not.toHaveBeenCalled();
    await user.type(editWord, "one{Enter}");
    expect(onPatch).not.toHaveBeenCalled();
    expect(editWord).toHaveAttribute("aria-invalid", "true");

    await user.clear(editWord);
    await user.type(editWord, "Deux");
    const editReplacement = screen.getByRole("textbox", { name: "Edit replacement" });
    await user.clear(editReplacement);
    await user.type(editReplacement, "II");
    await user.click(screen.getByRole("button", { name: "Save edit" }));
    expect(onPatch).toHaveBeenLastCalledWith({ word_replacements: { one: "1", deux: "II", three: "3" } });
    expect(rows()).toEqual(['Replace "one" with "1"', 'Replace "deux" with "II"', 'Replace "three" with "3"', 'Filter out "um"']);
    // the saved entry is a new row in the same place: its "Edit entry" has the focus
    await waitFor(() =>
      expect(within(screen.getByRole("listitem", { name: 'Replace "deux" with "II"' })).getByRole("button", { name: "Edit entry" })).toHaveFocus(),
    );

    onPatch.mockClear();
    const um = screen.getByRole("listitem", { name: 'Filter out "um"' });
    await user.click(within(um).getByRole("button", { name: "Edit entry" }));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("textbox", { name: "Edit word" })).toBeNull();
    expect(onPatch).not.toHaveBeenCalled();
    expect(within(um).getByRole("button", { name: "Edit entry" })).toHaveFocus();

    await user.click(within(screen.getByRole("listitem", { name: 'Replace "one" with "1"' })).getByRole("button", { name: "Remove entry" }));
    expect(onPatch).toHaveBeenLastCalledWith({ word_replacements: { deux: "II", three: "3" } });
    // removed by keyboard: the row in its place has the focus, the word field once none is left
    within(screen.getByRole("listitem", { name: 'Replace "three" with "3"' })).getByRole("button", { name: "Remove entry" }).focus();
    await user.keyboard("{Enter}");
    await waitFor(() => expect(within(screen.getByRole("listitem", { name: 'Filter out "um"' })).getByRole("button", { name: "Remove entry" })).toHaveFocus());
    await user.keyboard("{Enter}");
    within(screen.getByRole("listitem", { name: 'Replace "deux" with "II"' })).getByRole("button", { name: "Remove entry" }).focus();
    await user.keyboard("{Enter}");
    await waitFor(() => expect(screen.getByRole("textbox", { name: "Dictionary entry word" })).toHaveFocus());
  });

  it("prefills the filler words once on a fresh install, and not when the person's lists hold anything", () => {
    const fresh = setup({ setup_completed: false, word_filters: [], word_replacements: {}, word_boosts: [] });
    expect(fresh.onPatch.mock.calls).toEqual([[{ word_filters: ["um", "er", "uh"] }]]);
    expect(rows()).toEqual(['Filter out "um"', 'Filter out "er"', 'Filter out "uh"']);
  });

  it("shows the empty view, and leaves boost words alone, when only boosts are stored", () => {
    const { onPatch } = setup({ setup_completed: false, word_boosts: ["Kubernetes"], word_filters: [], word_replacements: {} });
    expect(onPatch).not.toHaveBeenCalled();
    expect(screen.getByText(/Teach Talvenquirrel your vocabulary/)).toBeInTheDocument();
    expect(screen.queryByRole("list", { name: "Dictionary entries" })).toBeNull();
  });
});
