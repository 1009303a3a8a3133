// The on-device models without a DOM: the dropdown's options, what a choice
// leads to, the checks before a download, sizes and the model server's pill.
import { describe, expect, it } from "vitest";
import { formatDownloadSize, localModelOptionLabel } from "./catalogue";
import {
  chooseModelStep,
  currentModelFacts,
  localModelListFrom,
  localStatusFromLlama,
  lowDiskQuestion,
  lowMemoryGb,
  modelOptions,
  showsModelDropdown,
} from "./local-models";

const list = localModelListFrom({
  bundled: [
    { id: "gemma4-e2b-instruct", label: "Gemma", disk_mb: 2970 },
    { id: "other-7b", label: "Other 7B", disk_mb: 4000 },
    { id: "quirrel-1-lite", label: "Quirrel-1 Lite", disk_mb: 220 },
    { id: "quirrel-1", label: "Quirrel-1", disk_mb: 700, downloadable: false },
    { id: "cand-a", label: "", experiment_id: "exp-3", parameter_size: "0.6B", role: "cleanup", source: "candidate", artifact_available: true },
    { id: "cand-b", label: "Cand B", source: "candidate", artifact_available: false },
  ],
  installed_ids: ["quirrel-1-lite"],
  available_ids: ["gemma4-e2b-instruct", "quirrel-1-lite", "quirrel-1", "cand-a", "cand-b"],
  active_id: "cand-a",
});

describe("the Local model dropdown", () => {
  it("lists the maker's models first, the rest in list order after a divider, then the candidates with their lines", () => {
    const options = modelOptions({ enhancement_local_model: "other-7b", enhancement_local_gpu_verdicts: { "quirrel-1-lite": "marginal" } }, list);
    expect(options.map((o) => [o.id, o.label, o.disabled, o.dividerBefore])).toEqual([
      ["quirrel-1-lite", "Quirrel-1", false, false],
      ["quirrel-1", "Quirrel-1", false, false],
      ["gemma4-e2b-instruct", "Customizable", false, true],
      // the current model stays listed though the engine no longer offers it
      ["other-7b", "Other 7B", true, false],
      ["cand-a", "exp-3", false, true],
      ["cand-b", "Cand B", true, false],
    ]);
    const [lite, q1, , , candA, candB] = options;
    expect(lite).toMatchObject({ badge: { label: "Lite", tone: "neutral" }, installed: true, marginal: true, maker: true, rowAction: true });
    expect(q1).toMatchObject({ installed: false, rowAction: false });
    expect(candA).toMatchObject({ description: "0.6B · cleanup", candidateLines: ["Development candidates", "Artifact available", "Active model"], rowAction: false });
    expect(candB!.candidateLines).toEqual(["Artifact unavailable"]);
    expect(showsModelDropdown(options)).toBe(true);
  });

  it("is left out with a single model to choose: the lines stand under the provider list", () => {
    const one = localModelListFrom({ bundled: [{ id: "quirrel-1", label: "Quirrel-1" }], installed_ids: [] });
    expect(showsModelDropdown(modelOptions({}, one))).toBe(false);
    expect(showsModelDropdown([])).toBe(false);
  });
});

describe("the current model", () => {
  it("of a configured id the engine no longer lists: offered for download at about 0 MB, never for deletion", () => {
    const facts = currentModelFacts({ enhancement_local_model: "gone-1" }, list);
    expect(facts).toMatchObject({ id: "gone-1", listed: false, installed: false, managed: false, entry: { label: "gone-1", disk_mb: 0 } });
    expect(formatDownloadSize(facts.entry.disk_mb)).toBe("about 0 MB");
  });

  it.each([
    ["a candidate with its files", "cand-a", { candidate: true, installed: true, cleared: true, managed: false }],
    ["a downloaded maker's model never checked", "quirrel-1-lite", { installed: true, cleared: false, managed: true }],
    ["none configured: the first listed", "", { id: "gemma4-e2b-instruct", installed: false, managed: true }],
  ])("%s", (_what, configured, expected) => {
    expect(currentModelFacts({ enhancement_local_model: configured }, list)).toMatchObject(expected);
  });

  it("is managed when the engine's production models may be downloaded, or a listed model names no source", () => {
    const own = localModelListFrom({ bundled: [{ id: "a", label: "A", source: "production" }, { id: "b", label: "B" }, { id: "c", label: "C", source: "production", downloadable: false }] });
    expect(["a", "b", "c"].map((id) => currentModelFacts({ enhancement_local_model: id }, own).managed)).toEqual([true, true, false]);
  });
});

describe("choosing a model", () => {
  it.each([
    ["the current one", "quirrel-1-lite", {}, false, "none"],
    ["a candidate with its files", "cand-a", {}, false, "activate"],
    ["a candidate while another activates", "cand-a", {}, true, "none"],
    ["a candidate without files", "cand-b", {}, false, "none"],
    ["a maker's model last found slow", "quirrel-1", { "quirrel-1": "marginal" }, false, "slow-model:cached"],
    ["a maker's model never checked", "quirrel-1", {}, false, "slow-model:fresh"],
    ["the customizable model never checked", "gemma4-e2b-instruct", {}, false, "speed-check"],
    ["a maker's model that passed", "quirrel-1", { "quirrel-1": "viable" }, false, "set"],
    ["a model found too slow", "gemma4-e2b-instruct", { "gemma4-e2b-instruct": "unviable" }, false, "set"],
  ])("%s: %s", (_what, id, verdicts, activating, expected) => {
    const step = chooseModelStep(id, "quirrel-1-lite", { enhancement_local_gpu_verdicts: verdicts }, list, activating);
    expect(step.kind === "slow-model" ? `slow-model:${step.variant}` : step.kind).toBe(expected);
  });
});

describe("the checks before a download", () => {
  it.each([
    ["unknown free space", { free_mb: -1, required_mb: 2970 }, null],
    ["enough room", { free_mb: 4000, required_mb: 2970 }, null],
    ["too little: free with one decimal, required rounded up", { free_mb: 500, required_mb: 2970 }, { freeGb: 0.5, requiredGb: 3 }],
    ["too little, 1,100 MB needed", { free_mb: 1000, required_mb: 1100 }, { freeGb: 1, requiredGb: 2 }],
    ["no required size", { free_mb: 10 }, null],
  ])("disk: %s", (_what, reply, question) => {
    expect(lowDiskQuestion(reply)).toEqual(question);
  });

  it.each([
    ["unknown memory passes", null, { id: "g", label: "", disk_mb: 1, ram_mb: 4000, min_system_ram_mb: 12288 }, null],
    ["8 GB against a 12 GB need asks, showing 8", 8192, { id: "g", label: "", disk_mb: 1, ram_mb: 4000, min_system_ram_mb: 12288 }, 8],
    ["the model's own need counts without a system minimum", 3000, { id: "g", label: "", disk_mb: 1, ram_mb: 4000 }, 2.9],
    ["no need at all passes", 1024, { id: "g", label: "", disk_mb: 1, ram_mb: 0 }, null],
    ["enough memory passes", 16384, { id: "g", label: "", disk_mb: 1, ram_mb: 4000, min_system_ram_mb: 12288 }, null],
  ])("memory: %s", (_what, total, entry, gb) => {
    expect(lowMemoryGb(total, entry)).toBe(gb);
  });

  it.each([
    [700, "about 700 MB"],
    [2970, "about 2.9 GB"],
    [1024, "about 1.0 GB"],
    [1023.6, "about 1024 MB"],
  ])("%s MB reads %s", (mb, text) => {
    expect(formatDownloadSize(mb)).toBe(text);
  });

  it("names a model with its badge", () => {
    expect(localModelOptionLabel("quirrel-1-lite")).toBe("Quirrel-1 Lite");
    expect(localModelOptionLabel("gemma4-e2b-instruct")).toBe("Customizable");
    expect(localModelOptionLabel("unknown-9")).toBe("unknown-9");
  });
});

describe("the model server's state in the pill", () => {
  const fields = { model: "quirrel-1", port: 38431, message: "m" };
  it.each([
    ["absent", { kind: "idle" }],
    ["ready", { kind: "local-ready", ...fields }],
    ["spawning", { kind: "local-loading", ...fields }],
    ["health_ok", { kind: "local-loading", ...fields }],
    ["warming", { kind: "local-loading", ...fields }],
    ["dormant", { kind: "local-standby", ...fields }],
    ["stopping", { kind: "local-standby", ...fields }],
    ["error", { kind: "error", message: "m" }],
    ["rebooting", { kind: "idle" }],
  ])("%s", (state, status) => {
    expect(localStatusFromLlama({ state, ...fields })).toEqual(status);
  });

  it("reads a null port as none and an error without a message in words", () => {
    expect(localStatusFromLlama({ state: "ready", model: "q", port: null, message: null })).toEqual({ kind: "local-ready", model: "q", port: null, message: null });
    expect(localStatusFromLlama({ state: "error", model: null, port: null, message: "" })).toEqual({ kind: "error", message: "Local model error" });
  });
});
