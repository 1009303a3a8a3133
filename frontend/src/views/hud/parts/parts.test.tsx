// What the pill holds and how wide it is, the notices' texts, and the meter.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { INITIAL_DICTATION_STATE, type DictationState } from "../dictation/model";
import { LevelMeter, meterBarHeight } from "./LevelMeter";
import { enhancementNoticeLabel } from "./Notices";
import { PillContent, pillWidth, type PillPresentation } from "./Pill";

const level = { rms: 0, peak: 0 };
const dictation = (more: Partial<DictationState> = {}): DictationState => ({
  ...INITIAL_DICTATION_STATE,
  authoritative: true,
  recordingId: 3,
  origin: "push_to_talk",
  phase: "recording",
  ...more,
});
const pill = (state: PillPresentation["state"], more: Partial<PillPresentation> = {}): PillPresentation => ({ mode: "pill", state, pin: null, ...more });
const EMAIL = { profileId: "email", name: "Email", icon: null };

afterEach(() => vi.useRealTimers());

describe("pill content and width", () => {
  it.each<[string, PillPresentation, DictationState, boolean, number, string | null]>([
    ["a recording with a profile", pill("recording"), dictation({ profile: EMAIL }), false, 100, "mail"],
    ["a recording without one", pill("recording"), dictation(), false, 80, null],
    ["processing with a profile", pill("processing"), dictation({ phase: "processing", profile: EMAIL }), false, 100, "mail"],
    ["a dictation started in the HUD", pill("recording"), dictation({ origin: "hud", profile: EMAIL }), true, 112, "mail"],
    ["a pinned badge", pill("idle", { pin: "pinned" }), dictation({ phase: "idle", profile: EMAIL }), false, 120, null],
    ["a routed badge", pill("idle", { pin: "routed" }), dictation({ phase: "idle" }), false, 80, null],
    ["a notice", pill("enhance_error"), dictation({ phase: "idle" }), false, 120, null],
    ["the permission pill", pill("permission"), dictation({ phase: "idle" }), false, 300, null],
  ])("%s", (_name, p, d, hudOrigin, width, mark) => {
    expect(pillWidth(p, d, hudOrigin)).toBe(width);
    render(<PillContent presentation={p} dictation={d} level={level} reducedMotion />);
    // (a dictation started in the HUD shows the recording controls, not this content)
    if (!hudOrigin) expect(screen.queryByTestId("hud-profile-mark")?.getAttribute("data-profile-icon") ?? null).toBe(mark);
  });

  it("an enhancement error without a provider names the AI provider", () => {
    render(<PillContent presentation={pill("enhance_error")} dictation={dictation({ phase: "idle" })} level={level} reducedMotion />);
    const notice = screen.getByTestId("hud-enhance-error");
    expect(notice).toHaveTextContent("AI providerreturned an error");
    expect(notice).toHaveAttribute("role", "status");
    expect(notice).toHaveAttribute("aria-live", "polite");
    expect(notice).toHaveAttribute("aria-label", "The AI provider returned an error. Your text was pasted without enhancement.");
  });

  it.each([
    ["timeout", "openai", "OpenAI timed out. Your text was pasted without enhancement."],
    ["timeout", "local", "Local model timed out. Your text was pasted without enhancement."],
    ["error", "custom", "The AI provider returned an error. Your text was pasted without enhancement."],
  ] as const)("%s of %s is spoken as %j", (kind, provider, label) => {
    expect(enhancementNoticeLabel(kind, provider)).toBe(label);
  });

  it("the blocked notice asks for the terms, assertively", () => {
    render(<PillContent presentation={pill("blocked", { blockedReason: "eula_acceptance_required" })} dictation={dictation({ phase: "idle" })} level={level} reducedMotion />);
    const notice = screen.getByTestId("hud-blocked");
    expect(notice).toHaveTextContent("REVIEW TERMS");
    expect(notice).toHaveAttribute("aria-live", "assertive");
    expect(notice).toHaveAttribute("aria-label", "Review and accept the updated terms before using dictation.");
  });
});

describe("level meter", () => {
  it.each([
    [{ rms: 0, peak: 0 }, 0.9, 2],
    [{ rms: 1, peak: 1 }, 0.999, 2 + 0.999 * 16],
    [{ rms: 0.25, peak: 0 }, 0.5, 6],
    [{ rms: 0, peak: 1 }, 0.5, 2 + 8 * Math.sqrt(0.6)],
    [{ rms: 4, peak: 4 }, 0.99, 18],
  ])("%j with r %s is %s px", (l, r, h) => {
    expect(meterBarHeight(l, r)).toBeCloseTo(h, 6);
  });

  it("ticks every 120 ms from the latest level without restarting on new levels", () => {
    vi.useFakeTimers();
    const spy = vi.spyOn(globalThis, "setInterval");
    const live = { rms: 0, peak: 0 };
    const half = () => 0.5;
    const { rerender } = render(<LevelMeter running level={live} reducedMotion random={half} />);
    const started = spy.mock.calls.length;
    live.rms = 1;
    rerender(<LevelMeter running level={live} reducedMotion random={half} />);
    expect(spy.mock.calls.length).toBe(started);
    act(() => vi.advanceTimersByTime(120));
    const bars = screen.getByTestId("hud-level-meter").querySelectorAll("span");
    expect(bars).toHaveLength(7);
    spy.mockRestore();
  });
});
