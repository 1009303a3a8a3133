// The profiles in Chromium, in the settings window's own page at "/"
// against the stand-in engine: a profile created with an app rule taken
// from another profile and a website rule typed as a full address, a rule
// moved into an existing profile, a profile deleted with its rules; then
// prompt editing with a template and the prompt test, which sends the
// unsaved prompt and leaves neither it nor the sample in any log line.
import { afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { standin, useTestBrowser } from "../../../../test/browser";
import { expectNoSecrets, gatherHaystacks, newRecording } from "../../../../test/secret-recorder";
import { engineConfig, engineState, openEnhancement, recorded } from "./test-support/enhancement-page";

const tb = useTestBrowser({ resetStandin: true });
let page: Page | undefined;

afterEach(async () => {
  await page?.context().close();
  page = undefined;
});

const BUILTINS = [
  { id: "chat", name: "Chat", prompt: "", builtin: true },
  { id: "code", name: "Code", prompt: "", builtin: true },
  { id: "email", name: "Email", prompt: "", builtin: true },
];
const SLACK_PATH = "C:\\Program Files\\Slack\\slack.exe";

type Profile = { id: string; name: string; prompt: string; builtin: boolean };
const profiles = async () => (await engineConfig()).profiles as Profile[];

describe("profiles with app and website rules", () => {
  it("creates one with a moved app rule and a website rule, moves a rule into another, and deletes it with its rules", { timeout: 120_000 }, async () => {
    await engineState({ config: { profiles: BUILTINS, default_profile_id: "chat", power_mode_map: { "slack.exe": "code" }, power_mode_paths: {}, site_map: {} } });
    const p = (page = await openEnhancement(tb.browser));
    // Slack is routed to Code, and the engine resolves it as installed
    await p.getByRole("button", { name: "Edit Code" }).getByText("No apps yet").waitFor({ state: "detached" });

    await p.getByRole("button", { name: "Add profile" }).click();
    const editor = p.getByRole("dialog", { name: "New profile" });
    const name = editor.getByLabel("Profile Name");
    // the name is selected: typing replaces it
    await expect.poll(() => name.evaluate((el: HTMLInputElement) => el === document.activeElement && el.selectionEnd! - el.selectionStart! === el.value.length)).toBe(true);
    await p.keyboard.type("  Writing  ");

    await editor.getByRole("button", { name: "Add", exact: true }).click();
    const rules = p.getByRole("dialog", { name: "Add a rule" });
    await rules.getByRole("button", { name: /^Slack/ }).click();
    const move = rules.getByRole("alertdialog", { name: "Move rule to this profile" });
    expect(await move.textContent()).toContain("Slack is routed to Code.");
    expect(await move.textContent()).toContain("Move it to Writing?");
    await move.getByRole("button", { name: "Move here" }).click();

    await rules.getByRole("radio", { name: "Website" }).click();
    const domain = rules.getByRole("textbox", { name: "Website domain" });
    await domain.fill("HTTPS://WWW.Docs.Example.com:8443/notes/today?draft=1#top");
    await domain.blur();
    await expect.poll(() => domain.inputValue()).toBe("docs.example.com");
    await domain.press("Enter");
    const staged = rules.getByRole("group", { name: "Rules to add" });
    await staged.getByRole("button", { name: "Remove docs.example.com" }).waitFor();
    expect(await staged.getByRole("button", { name: "Remove Slack" }).count()).toBe(1);
    await rules.getByRole("button", { name: "Add 2 rules" }).click();
    await rules.waitFor({ state: "detached" });

    await editor.getByRole("button", { name: "Remove Slack from" }).waitFor();
    expect(await editor.getByRole("button", { name: "Remove docs.example.com from" }).count()).toBe(1);
    expect(await configPutsOf("profiles")).toEqual([]);
    await editor.getByRole("button", { name: "Create" }).click();
    await editor.waitFor({ state: "detached" });

    await expect.poll(async () => (await profiles()).length).toBe(4);
    const created = (await profiles())[3]!;
    expect(created).toMatchObject({ name: "Writing", prompt: "", builtin: false });
    expect(created.id).toMatch(/^[0-9a-f-]{36}$/);
    const maps = ({ power_mode_map, power_mode_paths, site_map, default_profile_id }: Record<string, unknown>) => ({ power_mode_map, power_mode_paths, site_map, default_profile_id });
    expect(maps(await engineConfig())).toEqual({
      power_mode_map: { "slack.exe": created.id },
      power_mode_paths: { "slack.exe": SLACK_PATH },
      site_map: { "docs.example.com": created.id },
      default_profile_id: "chat",
    });
    await p.getByRole("button", { name: "Edit Code" }).getByText("No apps yet").waitFor();
    expect(await p.getByRole("button", { name: "Edit Writing" }).getByText("No apps yet").count()).toBe(0);

    // the website moves to the built-in Chat profile, after the question
    await p.getByRole("button", { name: "Edit Chat" }).click();
    const chat = p.getByRole("dialog", { name: "Edit Chat" });
    await chat.getByRole("button", { name: "Add", exact: true }).click();
    await rules.getByRole("radio", { name: "Website" }).click();
    await domain.fill("docs.example.com");
    await domain.press("Enter");
    expect(await move.textContent()).toContain("docs.example.com is routed to Writing.");
    await move.getByRole("button", { name: "Move here" }).click();
    await rules.getByRole("button", { name: "Add rule" }).click();
    await chat.getByRole("button", { name: "Remove docs.example.com from Chat" }).waitFor();
    await expect.poll(async () => (await engineConfig()).site_map).toEqual({ "docs.example.com": "chat" });
    // built-in profiles cannot be deleted
    expect(await chat.getByRole("button", { name: "Delete profile" }).count()).toBe(0);
    await chat.getByRole("button", { name: "Done" }).click();

    await p.getByRole("button", { name: "Edit Writing" }).click();
    const writing = p.getByRole("dialog", { name: "Edit Writing" });
    await writing.getByRole("button", { name: "Delete profile" }).click();
    await writing.getByRole("button", { name: "Cancel delete" }).click();
    await writing.getByRole("button", { name: "Delete profile" }).click();
    await writing.getByRole("button", { name: "Confirm delete Writing" }).click();
    await writing.waitFor({ state: "detached" });
    await expect.poll(async () => (await profiles()).map((x) => x.id)).toEqual(["chat", "code", "email"]);
    // the app's path stays known
    expect(maps(await engineConfig())).toEqual({
      power_mode_map: {},
      power_mode_paths: { "slack.exe": SLACK_PATH },
      site_map: { "docs.example.com": "chat" },
      default_profile_id: "chat",
    });
    // (its card leaves the list through its exit animation)
    await p.getByRole("button", { name: "Edit Writing" }).waitFor({ state: "detached" });
  });

  it("keeps the keyboard's place as apps are picked out of the list, asked about and removed", { timeout: 120_000 }, async () => {
    await engineState({ config: { profiles: BUILTINS, default_profile_id: "chat", power_mode_map: { "slack.exe": "code" }, power_mode_paths: {}, site_map: { "docs.example.com": "email" } } });
    const p = (page = await openEnhancement(tb.browser));
    const focused = () => p.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent?.trim() ?? "");
    await p.getByRole("button", { name: "Edit Chat" }).click();
    const chat = p.getByRole("dialog", { name: "Edit Chat" });
    await chat.getByRole("button", { name: "Add", exact: true }).click();
    const rules = p.getByRole("dialog", { name: "Add a rule" });
    const apps = rules.getByRole("list", { name: "Apps" }).getByRole("button");
    await apps.first().waitFor();
    const second = await apps.nth(1).textContent();

    // picked with Enter, the app leaves the list: the one in its place has the focus
    await apps.first().focus();
    await p.keyboard.press("Enter");
    const staged = rules.getByRole("group", { name: "Rules to add" });
    await staged.getByRole("button").first().waitFor();
    await expect.poll(focused).toBe(second);
    // the only staged rule removed: the focus goes back to the rule type's switch
    await staged.getByRole("button").first().focus();
    await p.keyboard.press("Enter");
    await staged.waitFor({ state: "detached" });
    await expect.poll(focused).toBe("App");

    // an app of another profile: the question has the focus, and its answer gives it back
    const slack = rules.getByRole("list", { name: "Apps" }).getByRole("button", { name: /^Slack/ });
    const slackText = await slack.textContent();
    const listed = await apps.allTextContents();
    const afterSlack = listed[listed.indexOf(slackText!) + 1];
    await slack.focus();
    await p.keyboard.press("Enter");
    const move = rules.getByRole("alertdialog", { name: "Move rule to this profile" });
    await expect.poll(focused).toBe("Cancel");
    await p.keyboard.press("Enter");
    await move.waitFor({ state: "detached" });
    await expect.poll(focused).toBe(slackText);
    await p.keyboard.press("Enter");
    await expect.poll(focused).toBe("Cancel");
    await p.keyboard.press("Tab");
    await p.keyboard.press("Enter"); // Move here: Slack leaves the list, as a picked app does
    await staged.getByRole("button", { name: "Remove Slack" }).waitFor();
    await expect.poll(focused).toBe(afterSlack);

    // a website of another profile: the answer gives the focus back to the domain field
    await rules.getByRole("radio", { name: "Website" }).click();
    const domain = rules.getByRole("textbox", { name: "Website domain" });
    await domain.fill("docs.example.com");
    await domain.press("Enter");
    await expect.poll(focused).toBe("Cancel");
    await p.keyboard.press("Enter");
    await move.waitFor({ state: "detached" });
    await expect.poll(focused).toBe("Website domain");

    await rules.getByRole("button", { name: "Add rule" }).click();
    await rules.waitFor({ state: "detached" });
    // in the editor, the last rule removed by keyboard: the focus goes to "Add"
    const remove = chat.locator("[data-slot=rule-chips]").getByRole("button");
    await remove.focus();
    await p.keyboard.press("Enter");
    await remove.waitFor({ state: "detached" });
    await expect.poll(focused).toBe("Add");
  });
});

async function configPutsOf(key: string) {
  return (await recorded("PUT", "/api/config")).filter((r) => r.json && key in r.json);
}

describe("prompt editing and the prompt test", () => {
  it("fills a template after the question, and tests an unsaved prompt without logging it or the sample", { timeout: 120_000 }, async () => {
    const notes = { id: "3f0c2b1e-5d4a-4f7e-9c21-0a8b6d3e2f10", name: "Notes", prompt: "Keep my notes terse.", builtin: false };
    await engineState({
      installed: ["gemma4-e2b-instruct"],
      config: {
        enhancement_enabled: true,
        enhancement_local_model: "gemma4-e2b-instruct",
        enhancement_local_gpu_verdicts: { "gemma4-e2b-instruct": "viable" },
        profiles: [...BUILTINS, notes],
      },
    });
    const recording = newRecording();
    const p = (page = await openEnhancement(tb.browser, { recording }));
    await expect.poll(() => p.getByTestId("enhancement-status").getAttribute("data-kind"), { timeout: 10_000 }).toBe("local-ready");

    // a template over a written prompt asks first; declined, nothing changes
    await p.getByRole("button", { name: "Edit Notes" }).click();
    const editor = p.getByRole("dialog", { name: "Edit Notes" });
    const area = editor.getByRole("textbox", { name: "Notes cleanup prompt" });
    expect(await area.inputValue()).toBe(notes.prompt);
    const questions: string[] = [];
    let answer = false;
    p.on("dialog", (d) => {
      questions.push(d.message());
      void (answer ? d.accept() : d.dismiss());
    });
    const chooseTemplate = async (label: string) => {
      await editor.getByRole("button", { name: /^Template/ }).click();
      await p.getByRole("listbox", { name: "Template" }).getByRole("option", { name: label }).click();
    };
    await chooseTemplate("Code");
    await expect.poll(() => questions).toEqual(["Replace the current prompt?"]);
    expect(await area.inputValue()).toBe(notes.prompt);
    answer = true;
    await chooseTemplate("Code");
    const code = (await standin.call("GET", "/api/enhancement/builtin-prompt?mode=code")).prompt as string;
    await expect.poll(() => area.inputValue()).toBe(code);
    expect(questions).toHaveLength(2);
    await expect.poll(async () => (await profiles()).find((x) => x.id === notes.id)?.prompt).toBe(code);
    await editor.getByRole("button", { name: "Done" }).click();

    // a new profile's prompt is not saved before "Create", and the test sends it as it stands
    const prompt = "Answer like a ship's log: UNSAVED-PROMPT-7Q2.";
    const sample = "um so the SAMPLE-9X4 meeting moved to thursday";
    await p.getByRole("button", { name: "Add profile" }).click();
    const draft = p.getByRole("dialog", { name: "New profile" });
    await draft.getByRole("textbox", { name: "New profile cleanup prompt" }).fill(prompt);
    await draft.getByRole("button", { name: "Try it" }).click();
    const run = draft.getByRole("button", { name: "Run prompt test" });
    expect(await run.isDisabled()).toBe(true);
    await draft.getByRole("textbox", { name: "Sample input" }).fill(sample);
    await run.click();
    const output = draft.locator("[data-slot=prompt-test-output]");
    await output.waitFor();
    const shown = (await output.textContent()) ?? "";
    expect(shown.length).toBeGreaterThan(0);
    expect((await recorded("POST", "/api/enhancement/preview")).map((r) => r.json)).toEqual([{ text: sample, system_prompt: prompt }]);
    expect(JSON.stringify(await profiles())).not.toContain(prompt);
    await draft.getByRole("button", { name: "Cancel" }).click();
    await draft.waitFor({ state: "detached" });

    const haystacks = await gatherHaystacks([p], recording);
    expect(haystacks["shipped logs"].length).toBeGreaterThan(0);
    expectNoSecrets(haystacks, [prompt, sample, shown]);
  });
});
