// The review popup across showings, as the settings window drives it: each
// show request rebuilds the content and reads the contact address again, and
// the step of the last init request stays for showings that come without one.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MotionGlobalConfig } from "motion/react";
import { clearMocks, emitMock, mockIPC, mockWindowState, mockWindows } from "@appshell/mocks";
import { FakeEngine } from "../settings/test-support/fake-engine";
import { ReviewPopup } from "./ReviewPopup";

const WAIT = { timeout: 5000 };
let engine: FakeEngine;
let lines: string[];

beforeEach(() => {
  MotionGlobalConfig.skipAnimations = true;
  vi.stubGlobal("requestAnimationFrame", (cb: () => void) => setTimeout(cb, 0));
  engine = new FakeEngine();
  engine.install();
  lines = [];
  for (const level of ["log", "warn", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((l: string) => void lines.push(l));
  }
  mockWindows("popup-review", "main");
  mockIPC(() => undefined);
  mockWindowState("popup-review")!.visible = true;
});

afterEach(() => {
  clearMocks();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const configReads = () => engine.sent("GET /api/config").length;

/** A showing as the settings window asks for it: optionally the init step, then the show request. */
async function show(initialStep?: string) {
  await act(async () => {
    if (initialStep !== undefined) emitMock("popup-review:init", { initialStep });
    emitMock("popup-review:show");
  });
}

describe("review popup across showings", () => {
  it("rebuilds its content for each showing, reads the address each time and keeps the last init step", async () => {
    engine.config = { ...engine.config, customer_email: "" };
    const user = userEvent.setup();
    render(<ReviewPopup />);
    await screen.findByRole("group", { name: "Talvenquirrel rating" }, WAIT);
    await waitFor(() => expect(configReads()).toBe(1), WAIT);
    expect(screen.getByRole("button", { name: "5 out of 5 stars" })).toBeDisabled();

    // "Send feedback" from the About tab, with an address the engine now knows
    engine.config = { ...engine.config, customer_email: "ada@example.org" };
    await show("feedback");
    const email = await screen.findByRole("textbox", { name: "Email for this submission" }, WAIT);
    await waitFor(() => expect(email).toHaveValue("ada@example.org"), WAIT);
    expect(email).toHaveAttribute("readonly");
    expect(configReads()).toBe(2);
    await user.type(screen.getByRole("textbox", { name: "Your feedback" }), "More languages");

    // a later "review.prompt" (no init): the feedback step again, fresh, with the address read anew
    engine.config = { ...engine.config, customer_email: "bob@example.org" };
    await show();
    await waitFor(() => expect(screen.getByRole("textbox", { name: "Email for this submission" })).toHaveValue("bob@example.org"), WAIT);
    expect(screen.getByRole("textbox", { name: "Your feedback" })).toHaveValue("");
    expect(configReads()).toBe(3);
    expect(lines).toEqual(
      expect.arrayContaining([
        "[ReviewPopup] mount_key changed value=0",
        "[ReviewPopup] init received initial_step=feedback",
        "[ReviewPopup] mount_key changed value=2",
      ]),
    );

    // an init for any other step opens the rating step
    await show("rating");
    expect(await screen.findByRole("group", { name: "Talvenquirrel rating" }, WAIT)).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole("button", { name: "5 out of 5 stars" })).toBeEnabled(), WAIT);
  });

  it("keeps the address it read before when a later read fails", async () => {
    engine.config = { ...engine.config, customer_email: "ada@example.org" };
    render(<ReviewPopup />);
    await waitFor(() => expect(configReads()).toBe(1), WAIT);
    engine.script("GET /api/config", "network");
    await show("feedback");
    await waitFor(() => expect(configReads()).toBe(2), WAIT);
    expect(await screen.findByRole("textbox", { name: "Email for this submission" }, WAIT)).toHaveValue("ada@example.org");
  });
});
