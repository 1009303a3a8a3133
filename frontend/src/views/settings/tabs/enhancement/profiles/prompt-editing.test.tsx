// Prompt editing and the prompt tester in jsdom, with the engine calls
// replaced: templates and the question before replacing text, the tester's
// request with the prompt as typed, and what its failures do to "Run".
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { CleanupSection, PromptTester } from "./CleanupSection";
import type { TesterGate } from "./prompt-model";

const api = vi.hoisted(() => ({ getBuiltinPrompt: vi.fn(), previewEnhancement: vi.fn() }));
vi.mock("../../../../../foundation/api", async (original) => ({ ...(await original<object>()), ...api }));

beforeEach(() => {
  vi.clearAllMocks();
  api.getBuiltinPrompt.mockImplementation(async (mode: string) => ({ prompt: `built-in ${mode}` }));
});

function Editor({ initial, confirm }: { initial: string; confirm: (q: string) => boolean }) {
  const [prompt, setPrompt] = useState(initial);
  return (
    <>
      <CleanupSection
        section={{ kind: "prompt-custom" }}
        profileName="Docs"
        prompt={prompt}
        onPromptChange={setPrompt}
        onPromptLeave={() => undefined}
        onModeChange={() => undefined}
        confirm={confirm}
      />
      <PromptTester systemPrompt={prompt} profileId={null} gate="ready" />
    </>
  );
}

async function chooseTemplate(user: ReturnType<typeof userEvent.setup>, name: string) {
  await user.click(screen.getByRole("button", { name: /^Template/ }));
  await user.click(screen.getByRole("option", { name }));
}

describe("templates", () => {
  it("fills an empty prompt without a question, asks before replacing written text, and keeps it when declined or failing", async () => {
    const user = userEvent.setup();
    const confirm = vi.fn(() => false);
    render(<Editor initial="" confirm={confirm} />);
    const area = screen.getByRole("textbox", { name: "Docs cleanup prompt" });
    await chooseTemplate(user, "Code");
    expect(confirm).not.toHaveBeenCalled();
    await waitFor(() => expect(area).toHaveValue("built-in code"));

    await chooseTemplate(user, "Email");
    expect(confirm).toHaveBeenCalledWith("Replace the current prompt?");
    expect(api.getBuiltinPrompt).toHaveBeenCalledTimes(1);
    expect(area).toHaveValue("built-in code");

    confirm.mockReturnValue(true);
    api.getBuiltinPrompt.mockRejectedValueOnce(new TypeError("network"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await chooseTemplate(user, "Chat");
    await waitFor(() => expect(warn).toHaveBeenCalledWith("[Enhancement] template prefill failed error_type=TypeError"));
    expect(area).toHaveValue("built-in code");
    await chooseTemplate(user, "Blank");
    expect(area).toHaveValue("");
  });
});

function Tester({ gate }: { gate: TesterGate }) {
  return <PromptTester systemPrompt="Keep it short." profileId="docs-1" gate={gate} />;
}

const failure = (code: string) => Object.assign(new Error("403"), { errorCode: code });

describe("the prompt tester", () => {
  async function openAndType(user: ReturnType<typeof userEvent.setup>, sample = "um so hello") {
    await user.click(screen.getByRole("button", { name: "Try it" }));
    await user.type(screen.getByRole("textbox", { name: "Sample input" }), sample);
  }

  it("sends the sample with the prompt as it stands and shows the output", async () => {
    const user = userEvent.setup();
    api.previewEnhancement.mockResolvedValue("Hello.");
    render(<Editor initial="Unsaved words." confirm={() => true} />);
    await openAndType(user);
    await user.keyboard("{Enter}");
    expect(api.previewEnhancement).toHaveBeenCalledWith("um so hello", "Unsaved words.", null);
    expect(await screen.findByText("Hello.")).toBeInTheDocument();
  });

  it.each([
    ["not_configured", "Connect a model to test prompts.", true],
    ["consent_required", "Review the privacy notice before using this connection.", false],
    ["consent_changed", "Connection settings changed. Review the updated privacy notice.", false],
    ["enhancement_disabled", "Turn on Enhancement to test prompts or check the connection.", false],
    ["other", "Could not run the test. Check your connection.", true],
  ])("answered %s: says %j, Run enabled afterwards: %s", async (code, text, enabled) => {
    const user = userEvent.setup();
    api.previewEnhancement.mockRejectedValue(failure(code));
    const { rerender } = render(<Tester gate="ready" />);
    await openAndType(user);
    await user.click(screen.getByRole("button", { name: "Run prompt test" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    const run = screen.getByRole("button", { name: "Run prompt test" });
    expect(run.hasAttribute("disabled")).toBe(!enabled);
    if (!enabled) {
      // a change of the connection's state lifts the block
      rerender(<Tester gate="consent" />);
      rerender(<Tester gate="ready" />);
      expect(screen.getByRole("button", { name: "Run prompt test" })).toBeEnabled();
      expect(screen.getByRole("alert")).toBeEmptyDOMElement();
    }
  });

  it("keeps Run off while the connection is not ready, saying why", async () => {
    const user = userEvent.setup();
    render(<Tester gate="consent" />);
    await openAndType(user);
    expect(screen.getByRole("button", { name: "Run prompt test" })).toBeDisabled();
    expect(screen.getByText("Review the privacy notice to test prompts with this connection.")).toBeInTheDocument();
    await user.keyboard("{Enter}");
    expect(api.previewEnhancement).not.toHaveBeenCalled();
  });
});
