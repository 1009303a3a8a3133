import { describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import { ProfileMark, PROFILE_ICON_KEYS, isProfileIconKey, profileInitial } from ".";

describe("ProfileMark", () => {
  it.each<[string, Record<string, unknown>, string, string]>([
    ["a built-in profile keeps its glyph over the key", { profileId: "email", iconKey: "globe", name: "Email" }, "mail", ""],
    ["a valid key", { profileId: "p1", iconKey: "terminal", name: "Shell" }, "terminal", ""],
    ["an invalid key falls to the name's letter", { profileId: "p2", iconKey: "rocket", name: "  élan" }, "letter", "É"],
    ["an empty name and no key", { profileId: "p3", iconKey: null, name: "   " }, "empty", ""],
  ])("%s", (_name, props, icon, text) => {
    render(<ProfileMark size={16} {...props} />);
    const mark = screen.getByTestId("profile-mark");
    expect(mark).toHaveAttribute("data-profile-icon", icon);
    expect(mark).toHaveAttribute("aria-hidden", "true");
    expect(mark.textContent).toBe(text);
  });

  it.each([
    [16, "5px", "9px"],
    [32, "9px", "15px"],
  ] as const)("size %s has its radius and letter size", (size, radius, letter) => {
    render(<ProfileMark size={size} name="writing" testId="m" />);
    const mark = screen.getByTestId("m");
    expect(mark.style.borderRadius).toBe(radius);
    expect((mark.firstChild as HTMLElement).style.fontSize).toBe(letter);
  });

  it("takes the appearance overrides", () => {
    render(<ProfileMark size={20} name="x" appearance={{ background: "red", ink: "blue" }} />);
    const mark = screen.getByTestId("profile-mark");
    expect(mark.style.background).toBe("red");
    expect(mark.style.color).toBe("blue");
  });
});

describe("profileInitial", () => {
  it.each([
    ["a flag", "🇫🇮 Finland", "🇫🇮"],
    ["a combining accent", "e\u0301cole", "E\u0301"],
    ["a family emoji", "👨‍👩‍👧 home", "👨‍👩‍👧"],
    ["blank", "  \t ", ""],
    ["missing", undefined, ""],
  ])("%s", (_name, name, expected) => {
    expect(profileInitial(name, "en")).toBe(expected);
  });

  it("upper-cases in the given locale", () => {
    expect(profileInitial("istanbul", "tr")).toBe("İ");
    expect(profileInitial("istanbul", "en")).toBe("I");
  });

  it("knows exactly the fourteen keys", () => {
    expect(PROFILE_ICON_KEYS).toHaveLength(14);
    expect(isProfileIconKey("globe")).toBe(true);
    expect(isProfileIconKey("Globe")).toBe(false);
    expect(isProfileIconKey(undefined)).toBe(false);
  });
});
