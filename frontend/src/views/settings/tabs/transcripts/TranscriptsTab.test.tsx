// The Transcripts tab's lock switch: while the history is locked only the
// unlock screen is there, started with the engine's lockout; the unlock
// screen goes once the refreshed status says unlocked.
import { render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { LockdownStatus } from "../../root/use-lockdown-status";
import { lockdownStatus } from "../../test-support/lockdown-status";
import { TranscriptsTab } from "./TranscriptsTab";

const status = (over: Partial<LockdownStatus>) => lockdownStatus({ enabled: true, hasEnvelope: true, acknowledgedVersion: "3", ...over });

const tab = (lockStatus: LockdownStatus) => (
  <TranscriptsTab
    config={{}}
    onConfigChange={vi.fn()}
    subscribe={() => () => undefined}
    devEnabled={false}
    activeModelId={null}
    lockStatus={lockStatus}
    onRequestLockdownSetup={vi.fn()}
  />
);

describe("TranscriptsTab while Lockdown Mode locks the history", () => {
  it("shows only the unlock screen, with the engine's lockout, and the tab again once unlocked", async () => {
    const { rerender } = render(tab(status({ locked: true, lockoutRemainingSeconds: 30 })));
    expect(screen.getByRole("heading", { name: "Transcripts are locked" })).toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent("Too many attempts. Try again in 0:30.");
    expect(screen.queryByRole("heading", { name: "Transcripts" })).toBeNull();
    rerender(tab(status({ locked: false })));
    await waitFor(() => expect(screen.queryByTestId("transcripts-unlock-screen")).toBeNull());
    expect(screen.getByRole("heading", { name: "Transcripts" })).toBeInTheDocument();
  });
});
