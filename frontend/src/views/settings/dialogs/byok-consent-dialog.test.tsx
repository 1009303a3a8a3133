// The consent notice: only a whole notice for the connection asked about is
// shown and may be allowed; answers to older requests are dropped; a failed
// confirmation says why, and a changed notice is loaded again.
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { ConsentContext } from "../../../foundation/api";
import { ByokConsentDialog } from "./ByokConsentDialog";
import { acceptedContext, noticeLayout, PRIVACY_POLICY_LINE } from "./consent-notice";
import { deferred } from "../../../test/deferred";

function notice(model: string, extra: Partial<ConsentContext> = {}): ConsentContext {
  const links = [{ label: "Google privacy policy", url: "https://policies.google.com/privacy" }];
  const lines = [
    "Allow cleanup with Google Gemini?",
    "Talvenquirrel will send text to Google Gemini.",
    "Connection: https://generativelanguage.googleapis.com",
    `Model: ${model}`,
    "What is sent",
    "The text of each dictation.",
    "Recordings stay here.",
    "Saved keys",
    PRIVACY_POLICY_LINE,
    "Google privacy policy: https://policies.google.com/privacy",
  ];
  return {
    provider: "gemini",
    endpoint: null,
    model,
    context_token: `token-${model}`,
    dialog_body_text: lines.join("\n"),
    lines,
    links,
    ...extra,
  };
}

const allowButton = () => screen.getByRole("button", { name: /Allow connection|Saving permission/ });

describe("a notice", () => {
  it.each([
    ["lines one character off the text", (c: ConsentContext) => ({ ...c, dialog_body_text: c.dialog_body_text + "." })],
    ["an empty token", (c: ConsentContext) => ({ ...c, context_token: "" })],
    ["no lines", (c: ConsentContext) => ({ ...c, lines: "What is sent" as unknown as string[] })],
    ["a line that is not text", (c: ConsentContext) => ({ ...c, lines: [...c.lines.slice(0, -1), 7 as unknown as string] })],
  ])("with %s is refused", (_what, spoil) => {
    expect(acceptedContext(notice("m"))).not.toBeNull();
    expect(acceptedContext(spoil(notice("m")))).toBeNull();
  });

  it("is laid out with the link lines shown once, in the links list, and the maker's policy as a link", () => {
    const layout = noticeLayout(notice("m"));
    expect(layout.heading).toBe("Allow cleanup with Google Gemini?");
    expect(layout.boxed).toEqual(["Connection: https://generativelanguage.googleapis.com", "Model: m"]);
    expect(layout.blocks).toEqual([
      { kind: "heading", text: "What is sent" },
      { kind: "paragraph", text: "The text of each dictation.", lead: true },
      { kind: "paragraph", text: "Recordings stay here.", lead: false },
      { kind: "heading", text: "Saved keys" },
      { kind: "policy", label: "Talvenquirrel privacy policy", url: "https://talvenquirrel.invalid/privacy" },
    ]);
    expect(layout.links).toEqual([{ label: "Google privacy policy", url: "https://policies.google.com/privacy" }]);
  });
});

describe("ByokConsentDialog", () => {
  it("shows a notice only for the current request: a late answer for an older model is dropped", async () => {
    const answers = { a: deferred<ConsentContext>(), b: deferred<ConsentContext>() };
    const loadContext = vi.fn((t: { model?: string }) => answers[t.model as "a" | "b"].promise);
    const props = { provider: "gemini", onConfirm: vi.fn(), onCancel: vi.fn(), loadContext };
    const { rerender } = render(<ByokConsentDialog {...props} model="a" />);
    expect(screen.getByText("Loading privacy notice…")).toBeInTheDocument();
    rerender(<ByokConsentDialog {...props} model="b" />);
    expect(loadContext.mock.calls.map((c) => c[0])).toEqual([
      { provider: "gemini", model: "a" },
      { provider: "gemini", model: "b" },
    ]);
    await act(async () => answers.b.resolve(notice("b")));
    await act(async () => answers.a.resolve(notice("a")));
    expect(screen.getByText("Model: b")).toBeInTheDocument();
    expect(screen.queryByText("Model: a")).toBeNull();
    // one line, one link: the provider's policy is not shown twice
    expect(screen.getAllByText(/Google privacy policy/)).toHaveLength(1);
    expect(allowButton()).toBeEnabled();
  });

  it("keeps 'Allow connection' off for a malformed notice and loads again on 'Try again'", async () => {
    const user = userEvent.setup();
    const good = notice("m");
    const loadContext = vi.fn().mockResolvedValueOnce({ ...good, dialog_body_text: good.dialog_body_text + " " }).mockResolvedValueOnce(good);
    render(<ByokConsentDialog provider="gemini" model="m" onConfirm={vi.fn()} onCancel={vi.fn()} loadContext={loadContext} />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load the privacy notice. Try again.");
    expect(allowButton()).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Try again" }));
    await screen.findByTestId("consent-notice");
    expect(allowButton()).toBeEnabled();
  });

  it("says why a confirmation failed, loads a changed notice again, and stays put while saving", async () => {
    const user = userEvent.setup();
    const onCancel = vi.fn();
    const saving = deferred<void>();
    const onConfirm = vi
      .fn()
      .mockRejectedValueOnce(Object.assign(new Error("409: {}"), { errorCode: "consent_changed" }))
      .mockRejectedValueOnce(new Error("500: boom"))
      .mockReturnValueOnce(saving.promise);
    const loadContext = vi.fn().mockResolvedValueOnce(notice("m", { context_token: "first" })).mockResolvedValue(notice("m", { context_token: "second" }));
    render(<ByokConsentDialog provider="gemini" model="m" onConfirm={onConfirm} onCancel={onCancel} loadContext={loadContext} />);
    await screen.findByTestId("consent-notice");

    await user.click(allowButton());
    expect(await screen.findByRole("alert")).toHaveTextContent("Connection settings changed. Review the updated privacy notice.");
    expect(loadContext).toHaveBeenCalledTimes(2);
    await screen.findByTestId("consent-notice");
    await user.click(allowButton());
    await vi.waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("Could not save permission. Try again. No request was sent."));
    expect(onConfirm.mock.calls.map(([c]) => c.context_token)).toEqual(["first", "second"]);

    await user.click(allowButton());
    expect(allowButton()).toHaveTextContent("Saving permission…");
    expect(allowButton()).toBeDisabled();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
    await user.keyboard("{Escape}");
    expect(onCancel).not.toHaveBeenCalled();
    await act(async () => saving.resolve());
    expect(within(screen.getByTestId("byok-consent-dialog")).getByRole("button", { name: "Allow connection" })).toBeEnabled();
  });
});
