// The focus of a list item's own button when the item is taken away: the
// item in its place, else the one before, else the fallback; never taken
// from something else that has it by then.
import { describe, expect, it } from "vitest";
import { useRef, useState } from "react";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useFocusAfterRemoval } from "./focus-after-removal";

function Chips({ initial, askFirst = [] }: { initial: string[]; askFirst?: string[] }) {
  const [items, setItems] = useState(initial);
  const [asking, setAsking] = useState<string | null>(null);
  const add = useRef<HTMLButtonElement | null>(null);
  const chips = useFocusAfterRemoval(items.length, () => add.current);
  return (
    <>
      <button ref={add} type="button">
        Add
      </button>
      {items.map((item, index) => (
        <button
          key={item}
          ref={chips.itemRef(index)}
          type="button"
          onClick={() => {
            chips.removing(index);
            if (askFirst.includes(item)) setAsking(item);
            else setItems((list) => list.filter((x) => x !== item));
          }}
        >
          {`Remove ${item}`}
        </button>
      ))}
      {asking && (
        <button type="button" autoFocus>
          {`Really remove ${asking}?`}
        </button>
      )}
    </>
  );
}

describe("useFocusAfterRemoval", () => {
  it.each([
    { items: ["a", "b", "c"], remove: "b", focused: "Remove c" },
    { items: ["a", "b", "c"], remove: "c", focused: "Remove b" },
    { items: ["a"], remove: "a", focused: "Add" },
  ])("removing $remove of $items by keyboard leaves the focus on $focused", async ({ items, remove, focused }) => {
    const user = userEvent.setup();
    render(<Chips initial={items} />);
    screen.getByRole("button", { name: `Remove ${remove}` }).focus();
    await user.keyboard("{Enter}");
    expect(screen.queryByRole("button", { name: `Remove ${remove}` })).toBeNull();
    expect(screen.getByRole("button", { name: focused })).toHaveFocus();
  });

  it("leaves the focus where the removal put it, and does nothing for a button without the focus", () => {
    render(<Chips initial={["a", "b"]} askFirst={["a"]} />);
    act(() => screen.getByRole("button", { name: "Remove a" }).focus());
    act(() => screen.getByRole("button", { name: "Remove a" }).click());
    expect(screen.getByRole("button", { name: "Really remove a?" })).toHaveFocus();

    act(() => screen.getByRole("button", { name: "Add" }).focus());
    act(() => screen.getByRole("button", { name: "Remove b" }).click());
    expect(screen.getByRole("button", { name: "Add" })).toHaveFocus();
  });
});
