import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { clearMocks, emitMock, mockCalls, mockIPC, mockWindows } from "@appshell/mocks";
import { listen } from "@appshell/event";
import { EulaPopup, EULA_ACCEPT_ERROR, EULA_UPDATED_ACCEPT_ERROR } from "./eula-popup-view";
import { eulaCopyFileName, type EulaPayload } from "./eula-payload";

// The first dynamic import of the framework modules can be slow on a busy machine.
const WAIT = { timeout: 10_000 };

const payload = (over: Partial<EulaPayload> = {}): EulaPayload => ({
  mode: "first-run",
  eulaText: "TERMS\n\nBe kind.",
  eulaVersion: "2.1",
  eulaSha256: "c0ffee",
  softwareVersion: "1.6.2",
  ...over,
});

// Everything the view did, in order: engine requests and shell commands.
let steps: string[];
let lines: string[];
let acceptReply: () => Response | Promise<Response>;
let statusReply: () => Promise<Response>;

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

beforeEach(() => {
  steps = [];
  lines = [];
  acceptReply = () => json(200, { ok: true });
  statusReply = () => new Promise(() => {});
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const path = new URL(url).pathname;
      steps.push(`${init.method ?? "GET"} ${path}${init.body ? " " + String(init.body) : ""}`);
      if (path === "/api/eula/accept") return acceptReply();
      if (path === "/api/eula/status") return statusReply();
      return json(200, {});
    }),
  );
  for (const level of ["log", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void lines.push(String(args[0])));
  }
  mockWindows("popup-eula", "main");
  mockIPC((cmd) => {
    if (cmd.startsWith("plugin:window|")) steps.push(cmd.slice("plugin:window|".length));
    else steps.push(cmd);
    return undefined;
  });
  // the announcement as another window hears it
  void listen("eula-accepted", () => void steps.push("emit eula-accepted"));
});
afterEach(() => {
  clearMocks();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const stepsWithout = (noise: RegExp) => steps.filter((s) => !noise.test(s));

describe("views by mode", () => {
  it.each([
    ["first-run", "End User License Agreement"],
    ["no such mode", "End User License Agreement"],
    ["reacknowledge", "We've updated our terms"],
    ["amendment", "Review updated terms"],
    ["substantive-update", "Review updated terms"],
    ["configuration-error", "Review updated terms"],
  ])("%s shows %s", (mode, heading) => {
    render(<EulaPopup inline initialPayload={payload({ mode })} />);
    expect(screen.getByRole("dialog", { name: heading })).toBeInTheDocument();
  });

  it("renders nothing for the texts that are empty and lists what changed", () => {
    render(<EulaPopup inline initialPayload={payload({ mode: "amendment", changeBullets: ["Shorter notice period"] })} />);
    const dialog = screen.getByRole("dialog", { name: "Review updated terms" });
    expect(dialog).not.toHaveAttribute("aria-describedby");
    expect(document.getElementById("eula-updated-intro")).toBeNull();
    const summary = screen.getByRole("region", { name: "Summary of updated terms, scrollable" });
    expect(summary.textContent).toBe(
      "What changedShorter notice periodAccepting updated terms does not change the agreement that governed an earlier release or rights that already accrued.",
    );
    expect(screen.getByText("End User License Agreement, version 2.1")).toBeInTheDocument();
  });

  it("keeps the text's line breaks and swallows Escape", () => {
    const onWindowKey = vi.fn();
    window.addEventListener("keydown", onWindowKey);
    render(<EulaPopup inline initialPayload={payload()} />);
    const well = screen.getByRole("region", { name: "End User License Agreement, scrollable" });
    expect(well.textContent).toBe("TERMS\n\nBe kind.");
    expect(well).toHaveFocus();
    fireEvent.keyDown(well, { key: "Escape" });
    expect(onWindowKey).not.toHaveBeenCalled();
    window.removeEventListener("keydown", onWindowKey);
  });
});

describe("acceptance", () => {
  it("posts the version and digest, flushes, announces, lets the host refresh, then hides its window", async () => {
    const onAccepted = vi.fn(async () => void steps.push("host refresh"));
    render(<EulaPopup initialPayload={payload()} onAccepted={onAccepted} />);
    await userEvent.click(screen.getByRole("button", { name: "I agree" }));
    await waitFor(() => expect(steps).toContain("hide"), WAIT);
    expect(stepsWithout(/^(listen|unlisten|get_all_windows)/)).toEqual([
      'POST /api/eula/accept {"eula_version":"2.1","eula_sha256":"c0ffee"}',
      "emit eula-accepted",
      "host refresh",
      "hide",
    ]);
    expect(lines).toContain("[EULA] accept clicked");
    // busy stays: the host takes the view away
    expect(screen.getByRole("button", { name: "I agree" })).toBeDisabled();
  });

  it("inline, it leaves the settings window alone", async () => {
    const onAccepted = vi.fn();
    render(<EulaPopup inline initialPayload={payload({ mode: "reacknowledge" })} onAccepted={onAccepted} />);
    await userEvent.click(screen.getByRole("button", { name: "I agree" }));
    await waitFor(() => expect(onAccepted).toHaveBeenCalled(), WAIT);
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(steps).toContain("emit eula-accepted");
    expect(steps).not.toContain("hide");
    expect(lines).toContain("[EULA] reacknowledge accept clicked");
  });

  it.each([
    ["first-run", "I agree", EULA_ACCEPT_ERROR],
    ["amendment", "Accept updated terms", EULA_UPDATED_ACCEPT_ERROR],
  ])("a refused acceptance in %s shows its text, announces nothing and can be tried again", async (mode, button, text) => {
    acceptReply = () => json(409, { error_code: "eula_mismatch" });
    const onAccepted = vi.fn();
    render(<EulaPopup inline initialPayload={payload({ mode })} onAccepted={onAccepted} />);
    await userEvent.click(screen.getByRole("button", { name: button }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent(text), WAIT);
    expect(lines).toContain("[EULA] accept write failed error_type=Error");
    expect(steps).not.toContain("emit eula-accepted");
    expect(onAccepted).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: button })).toBeEnabled();
  });

  it("does not claim nothing was accepted when only the host's refresh fails afterwards", async () => {
    const onAccepted = vi.fn(async () => {
      throw new TypeError("Failed to fetch");
    });
    render(<EulaPopup initialPayload={payload({ mode: "substantive-update" })} onAccepted={onAccepted} />);
    await userEvent.click(screen.getByRole("button", { name: "Accept updated terms" }));
    await waitFor(() => expect(lines).toContain("[EULA] post-accept refresh failed error_type=TypeError"), WAIT);
    expect(screen.getByRole("alert")).toHaveTextContent("");
    expect(lines.some((l) => l.startsWith("[EULA] accept write failed"))).toBe(false);
    expect(steps).toContain("emit eula-accepted");
    expect(steps).not.toContain("hide");
    expect(screen.getByRole("button", { name: "Accept updated terms" })).toBeEnabled();
  });
});

describe("updated terms", () => {
  const buttons = () => ({
    toggle: screen.getByRole("button", { name: /Read complete terms|Back to summary/ }),
    save: screen.getByRole("button", { name: /Save a copy|Saving/ }),
    accept: screen.getByRole("button", { name: "Accept updated terms" }),
    decline: screen.getByRole("button", { name: "Decline and quit" }),
  });

  it.each([
    ["complete", {}, { toggle: true, save: true, accept: true, decline: true }],
    ["no digest", { eulaSha256: "" }, { toggle: true, save: true, accept: false, decline: true }],
    ["no version", { eulaVersion: "" }, { toggle: true, save: true, accept: false, decline: true }],
    ["no text", { eulaText: "" }, { toggle: false, save: false, accept: false, decline: true }],
    ["configuration error", { mode: "configuration-error" }, { toggle: true, save: true, accept: false, decline: true }],
  ])("%s", (_name, over, enabled) => {
    render(<EulaPopup inline initialPayload={payload({ mode: "amendment", ...over })} />);
    const b = buttons();
    expect({
      toggle: b.toggle.hasAttribute("disabled") === false,
      save: b.save.hasAttribute("disabled") === false,
      accept: b.accept.hasAttribute("disabled") === false,
      decline: b.decline.hasAttribute("disabled") === false,
    }).toEqual(enabled);
  });

  it("shows the configuration error's text from the start", () => {
    render(<EulaPopup inline initialPayload={payload({ mode: "configuration-error" })} />);
    expect(screen.getByRole("alert")).toHaveTextContent(EULA_UPDATED_ACCEPT_ERROR);
  });

  it("switches between the summary and the full text, moving the focus", async () => {
    render(<EulaPopup inline initialPayload={payload({ mode: "amendment" })} />);
    expect(screen.getByRole("heading", { name: "Review updated terms" })).toHaveFocus();
    await userEvent.click(buttons().toggle);
    const terms = screen.getByTestId("eula-terms-view");
    expect(screen.getByRole("region", { name: "End User License Agreement, version 2.1" })).toHaveFocus();
    expect(terms.textContent).toBe("TERMS\n\nBe kind.");
    await userEvent.click(screen.getByRole("button", { name: "Back to summary" }));
    expect(screen.getByTestId("eula-summary-view")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Review updated terms" })).toHaveFocus();
  });

  it.each([
    ["saved", "/home/u/Talvenquirrel-EULA-2.1.txt", null, "Terms saved."],
    ["cancelled", null, null, ""],
    ["write failed", "/home/u/x.txt", "write refused", "Couldn't save the terms. Try again."],
  ])("Save a copy, %s", async (_name, path, writeError, status) => {
    mockIPC((cmd) => {
      steps.push(cmd);
      if (cmd === "plugin:dialog|save") return path;
      if (cmd === "plugin:fs|write_file" && writeError) throw writeError;
      return undefined;
    });
    render(<EulaPopup inline initialPayload={payload({ mode: "amendment", eulaVersion: "../2.1 beta" })} />);
    await userEvent.click(buttons().save);
    await waitFor(() => expect(buttons().save).toHaveTextContent("Save a copy"), WAIT);
    expect(screen.getByText((_, el) => el?.getAttribute("aria-live") === "polite")).toHaveTextContent(status);
    const dialogCall = mockCalls().find((c) => c.cmd === "plugin:dialog|save")!;
    expect(dialogCall.args).toEqual({
      options: { defaultPath: "Talvenquirrel-EULA-_2.1_beta.txt", filters: [{ name: "Text", extensions: ["txt"] }] },
    });
    const write = mockCalls().find((c) => c.cmd === "plugin:fs|write_file");
    if (path === null) expect(write).toBeUndefined();
    else expect(write!.args).toEqual({ path, data: btoa("TERMS\n\nBe kind.") });
  });
});

describe("decline", () => {
  it.each([
    ["first-run", "Decline", "[EULA] decline clicked action=exit"],
    ["reacknowledge", "Decline", "[EULA] reacknowledge decline clicked action=exit"],
    ["amendment", "Decline and quit", null],
  ])("%s ends the application with code 0", async (mode, button, line) => {
    render(<EulaPopup inline initialPayload={payload({ mode })} />);
    await userEvent.click(screen.getByRole("button", { name: button }));
    await waitFor(() => expect(mockCalls().some((c) => c.cmd === "plugin:process|exit")).toBe(true), WAIT);
    expect(mockCalls().find((c) => c.cmd === "plugin:process|exit")!.args).toEqual({ code: 0 });
    if (line) expect(lines).toContain(line);
    else expect(lines.filter((l) => l.startsWith("[EULA]"))).toEqual([]);
  });

  it("gives the buttons back when the exit is refused", async () => {
    mockIPC((cmd) => {
      if (cmd === "plugin:process|exit") throw "not allowed";
      return undefined;
    });
    render(<EulaPopup inline initialPayload={payload()} />);
    await userEvent.click(screen.getByRole("button", { name: "Decline" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Decline" })).toBeEnabled(), WAIT);
  });
});

describe("payload in the popup window", () => {
  const status = (version: string) =>
    json(200, { state: "reacknowledgement_required", bundled_text: "From status", bundled_version: version, bundled_sha256: "s", software_version: "1.6.2", summary: [] });

  it("shows the engine's status until an event brings a payload; a late status changes nothing", async () => {
    let answer!: (r: Response) => void;
    statusReply = () => new Promise((r) => (answer = r));
    render(<EulaPopup />);
    expect(screen.getByTestId("eula-popup-loading")).toBeInTheDocument();
    await waitFor(() => expect(answer).toBeDefined(), WAIT);

    // the event comes first: the status answer that follows is ignored
    await waitFor(() => expect(mockCalls().some((c) => c.cmd === "plugin:event|listen")).toBe(true), WAIT);
    act(() => emitMock("eula-data", payload({ mode: "amendment", eulaText: "From event" }), "popup-eula"));
    expect(await screen.findByRole("dialog", { name: "Review updated terms" })).toBeInTheDocument();
    await act(async () => answer(status("9.9")));
    expect(screen.getByRole("dialog", { name: "Review updated terms" })).toBeInTheDocument();
  });

  it("takes the status first, then switches to a payload that arrives later", async () => {
    statusReply = async () => status("3.0");
    render(<EulaPopup />);
    expect(await screen.findByRole("dialog", { name: "We've updated our terms" }, WAIT)).toBeInTheDocument();
    expect(screen.getByText("From status")).toBeInTheDocument();
    act(() => emitMock("eula-data", payload({ mode: "first-run", eulaText: "From event" })));
    expect(await screen.findByText("From event")).toBeInTheDocument();
    // a payload that is not an object is ignored
    act(() => emitMock("eula-data", "nonsense"));
    expect(screen.getByText("From event")).toBeInTheDocument();
  });
});

describe("eulaCopyFileName", () => {
  it.each([
    ["2.1", "Talvenquirrel-EULA-2.1.txt"],
    ["../../etc/passwd", "Talvenquirrel-EULA-_.._etc_passwd.txt"],
    ["...hidden", "Talvenquirrel-EULA-hidden.txt"],
    ["2026 März", "Talvenquirrel-EULA-2026_M_rz.txt"],
    ["", "Talvenquirrel-EULA-.txt"],
  ])("%s", (version, name) => {
    expect(eulaCopyFileName(version)).toBe(name);
  });
});
