import { describe, expect, it } from "vitest";
import {
  INITIAL_DICTATION_STATE,
  NO_AGENT_INPUTS,
  derivePresentation,
  dictationReducer,
  normalizePreviewText,
  readLifecycleEvent,
  type AgentPresentationInputs,
  type DictationAction,
  type DictationState,
  type LifecycleEvent,
  type PresentationInput,
  type PreviewEvent,
} from "./model";

const life = (recording_id: number, phase: LifecycleEvent["phase"], more: Partial<LifecycleEvent> = {}): DictationAction => ({
  type: "lifecycle",
  event: {
    recording_id,
    phase,
    origin: "push_to_talk",
    hud_enabled: true,
    preview_enabled: true,
    screen_reader_detected: false,
    ...more,
  },
});

const preview = (recording_id: number, revision: number, text: string, more: Partial<PreviewEvent> = {}): DictationAction => ({
  type: "preview",
  event: {
    recording_id,
    presentation_version: 1,
    revision,
    text,
    stable_char_count: 0,
    mutable_start_char_count: 0,
    freeze: false,
    ...more,
  },
});

const run = (actions: DictationAction[], from: DictationState = INITIAL_DICTATION_STATE) => actions.reduce(dictationReducer, from);

describe("dictationReducer: lifecycle ordering", () => {
  it.each<[string, DictationAction[], Partial<DictationState>]>([
    ["a lower phase of the same recording is dropped", [life(5, "processing"), life(5, "recording")], { recordingId: 5, phase: "processing" }],
    ["a smaller recording id is dropped", [life(5, "processing"), life(4, "idle")], { recordingId: 5, phase: "processing" }],
    ["an equal phase refreshes the flags", [life(5, "recording"), life(5, "recording", { hud_enabled: false })], { hudEnabled: false }],
    ["a larger id starts a new dictation", [life(5, "processing"), life(6, "recording")], { recordingId: 6, phase: "recording" }],
    ["a phase outside the three passes the rank test", [life(5, "processing"), life(5, "unlisted")], { recordingId: 5, phase: "unlisted" }],
    ["and has no rank of its own to hold back a known phase", [life(5, "unlisted"), life(5, "recording")], { phase: "recording" }],
    ["an unknown origin is stored as none", [life(1, "recording", { origin: null })], { origin: null }],
    [
      "legacy messages are ignored once authoritative",
      [life(2, "idle"), { type: "legacy.recording", recording: true, screenReaderDetected: true }],
      { phase: "idle", screenReaderDetected: false },
    ],
    [
      "legacy recording, then processing, then done",
      [
        { type: "legacy.recording", recording: true, screenReaderDetected: true },
        { type: "legacy.recording", recording: false, screenReaderDetected: false },
      ],
      { phase: "processing", screenReaderDetected: true, authoritative: false },
    ],
  ])("%s", (_name, actions, expected) => {
    expect(run(actions)).toMatchObject(expected);
  });

  it("drops preview, profile and compose generation when a new recording starts or the dictation ends", () => {
    const recording = run([
      life(5, "recording"),
      preview(5, 1, "hello"),
      { type: "enhancement.profile", event: { recording_id: 5, profile_id: "email", name: "Email", icon: null } },
      { type: "compose.state", event: { state: "recording", recording_id: 5, generation: 3 } },
    ]);
    expect(recording).toMatchObject({ previewRevealed: true, composeGeneration: 3, profile: { profileId: "email" } });
    for (const next of [life(6, "recording"), life(5, "idle")]) {
      expect(dictationReducer(recording, next)).toMatchObject({
        preview: null,
        profile: null,
        composeGeneration: null,
        previewRevealed: false,
        composePreview: false,
      });
    }
    expect(dictationReducer(recording, life(5, "processing"))).toMatchObject({ previewRevealed: true, composeGeneration: 3 });
  });

  it.each<[string, DictationAction[], DictationAction, Partial<DictationState>]>([
    ["a smaller id (the engine restarted)", [life(9, "recording"), preview(9, 4, "old words")], life(1, "recording"), { recordingId: 1, phase: "recording", preview: null }],
    ["a lower phase of an equal id", [life(1, "processing")], life(1, "recording"), { recordingId: 1, phase: "recording" }],
    ["an id beyond every later one", [life(Number.MAX_SAFE_INTEGER, "idle")], life(2, "recording"), { recordingId: 2, phase: "recording" }],
  ])("on a new connection takes %s as a new recording, ordered from there on", (_name, before, first, expected) => {
    const restarted = dictationReducer(run(before), { ...(first as Extract<DictationAction, { type: "lifecycle" }>), newRun: true });
    expect(restarted).toMatchObject(expected);
    expect(dictationReducer(restarted, preview(restarted.recordingId!, 1, "new words")).preview?.text).toBe("new words");
    // within the new run the order holds again
    expect(dictationReducer(restarted, life(restarted.recordingId! - 1, "idle"))).toBe(restarted);
  });

  it("returns the same object for rejected actions", () => {
    const s = run([life(5, "processing")]);
    expect(dictationReducer(s, life(5, "recording"))).toBe(s);
    expect(dictationReducer(s, { type: "legacy.transcribing.done" })).toBe(s);
    expect(dictationReducer(s, preview(5, 1, "late"))).toBe(s);
  });

  it("legacy transcribing done ends only a processing dictation", () => {
    const processing = run([{ type: "legacy.recording", recording: false, screenReaderDetected: false }]);
    expect(dictationReducer(processing, { type: "legacy.transcribing.done" })).toMatchObject({ phase: "idle" });
    const recording = run([{ type: "legacy.recording", recording: true, screenReaderDetected: false }]);
    expect(dictationReducer(recording, { type: "legacy.transcribing.done" })).toBe(recording);
  });
});

describe("dictationReducer: live preview", () => {
  const recording = run([life(7, "recording")]);

  it.each<[string, DictationState, DictationAction]>([
    ["an equal revision", run([preview(7, 3, "a")], recording), preview(7, 3, "b")],
    ["an older revision", run([preview(7, 3, "a")], recording), preview(7, 2, "b")],
    ["another recording", recording, preview(8, 1, "b")],
    ["another presentation version", recording, preview(7, 1, "b", { presentation_version: 2 })],
    ["outside recording", run([life(7, "processing")], recording), preview(7, 1, "b")],
    ["the HUD disabled", run([life(7, "recording", { hud_enabled: false })]), preview(7, 1, "b")],
    ["a screen reader", run([life(7, "recording", { screen_reader_detected: true })]), preview(7, 1, "b")],
    ["the preview disabled", run([life(7, "recording", { preview_enabled: false })]), preview(7, 1, "b")],
    ["not yet authoritative", run([{ type: "legacy.recording", recording: true, screenReaderDetected: false }]), preview(0, 1, "b")],
  ])("drops a preview of %s", (_name, state, action) => {
    expect(dictationReducer(state, action)).toBe(state);
  });

  it("normalises the text and clamps the counts in code points", () => {
    const s = dictationReducer(recording, preview(7, 1, "  ab \n\t  c😀d   ", { stable_char_count: 99.7, mutable_start_char_count: 3.9 }));
    expect(s.preview).toEqual({ revision: 1, text: "ab c😀d", stableCharCount: 6, mutableStartCharCount: 6, freeze: false });
    const t = dictationReducer(recording, preview(7, 1, "abcdef", { stable_char_count: -4, mutable_start_char_count: 4.9 }));
    expect(t.preview).toMatchObject({ stableCharCount: 0, mutableStartCharCount: 4 });
    const u = dictationReducer(recording, preview(7, 1, "abcdef", { stable_char_count: 5, mutable_start_char_count: 2 }));
    expect(u.preview).toMatchObject({ stableCharCount: 5, mutableStartCharCount: 5 });
  });

  it("keeps previewRevealed once text was shown, also when the text empties again", () => {
    const s = run([preview(7, 1, ""), preview(7, 2, "hi"), preview(7, 3, "  ")], recording);
    expect(s.preview?.text).toBe("");
    expect(s.previewRevealed).toBe(true);
  });

  it("takes an agent reply's preview of the current compose generation even with the preview disabled", () => {
    const reply = run([
      life(9, "recording", { preview_enabled: false }),
      { type: "compose.state", event: { state: "recording", recording_id: 9, generation: 4 } },
    ]);
    const compose = (generation: number): DictationAction => ({
      type: "compose.preview",
      event: { ...(preview(9, 1, "reply") as { event: PreviewEvent }).event, generation },
    });
    expect(dictationReducer(reply, compose(3))).toBe(reply);
    expect(dictationReducer(reply, preview(9, 1, "plain"))).toBe(reply);
    expect(dictationReducer(reply, compose(4))).toMatchObject({ composePreview: true, preview: { text: "reply" } });
  });

  it("follows the compose generation of the recording", () => {
    const s = run([life(9, "recording"), { type: "compose.state", event: { state: "recording", recording_id: 9, generation: 4 } }]);
    expect(dictationReducer(s, { type: "compose.state", event: { state: "recording", recording_id: 9, generation: 3 } })).toBe(s);
    expect(dictationReducer(s, { type: "compose.state", event: { state: "recording", recording_id: 8, generation: 5 } })).toBe(s);
    expect(dictationReducer(s, { type: "compose.state", event: { state: "idle", recording_id: 9, generation: 3 } })).toBe(s);
    expect(dictationReducer(s, { type: "compose.state", event: { state: "cancelled", recording_id: null, generation: 4 } }).composeGeneration).toBeNull();
  });

  it("takes a profile only for the running recording", () => {
    const profile = (recording_id: number): DictationAction => ({
      type: "enhancement.profile",
      event: { recording_id, profile_id: "code", name: "Code", icon: "code" },
    });
    expect(dictationReducer(recording, profile(6))).toBe(recording);
    expect(dictationReducer(run([life(7, "idle")], recording), profile(7)).profile).toBeNull();
    expect(dictationReducer(recording, profile(7)).profile).toEqual({ profileId: "code", name: "Code", icon: "code" });
  });
});

describe("normalizePreviewText", () => {
  it.each([
    ["  a  b  ", "a b"],
    ["a\n\nb\tc", "a b c"],
    ["\u00a0x\u2003y ", "x y"],
    ["", ""],
  ])("%j -> %j", (input, out) => expect(normalizePreviewText(input)).toBe(out));
});

describe("readLifecycleEvent", () => {
  const base = { type: "dictation.state", version: 1, recording_id: 3, phase: "recording", origin: "hud", hud_enabled: true, preview_enabled: false, screen_reader_detected: false };
  it("refuses a recording id it cannot order, and takes a phase outside the three as the unlisted phase", () => {
    expect(readLifecycleEvent(base)).toMatchObject({ recording_id: 3, phase: "recording", origin: "hud" });
    for (const recording_id of [undefined, -1, 2.5, "3", null]) expect(readLifecycleEvent({ ...base, recording_id }), String(recording_id)).toBeNull();
    for (const phase of ["armed", "RECORDING", "", 2, undefined]) expect(readLifecycleEvent({ ...base, phase })?.phase, String(phase)).toBe("unlisted");
    expect(readLifecycleEvent({ ...base, origin: "mouse" })?.origin).toBeNull();
  });
});

describe("derivePresentation", () => {
  const idle = INITIAL_DICTATION_STATE;
  const active = (phase: DictationState["phase"], more: Partial<DictationState> = {}): DictationState => ({
    ...idle,
    authoritative: true,
    recordingId: 4,
    origin: "toggle",
    phase,
    previewEnabled: false,
    ...more,
  });
  const agent = (more: Partial<AgentPresentationInputs>): AgentPresentationInputs => ({ ...NO_AGENT_INPUTS, ...more });
  const input = (more: Partial<PresentationInput>): PresentationInput => ({
    dictation: idle,
    outcomeNotice: null,
    pinNotice: null,
    agent: NO_AGENT_INPUTS,
    screenReaderNotFalse: false,
    startPending: false,
    finishHold: false,
    recordingControlVisible: false,
    legacyArmingShown: false,
    ...more,
  });

  it.each<[string, Partial<PresentationInput>, ReturnType<typeof derivePresentation>]>([
    ["nothing", {}, { mode: "hidden" }],
    ["a recording", { dictation: active("recording") }, { mode: "pill", state: "recording", pin: null }],
    ["processing", { dictation: active("processing") }, { mode: "pill", state: "processing", pin: null }],
    ["a phase outside the three", { dictation: active("unlisted") }, { mode: "pill", state: "unlisted", pin: null }],
    ["a phase outside the three with the preview", { dictation: active("unlisted", { previewEnabled: true }) }, { mode: "preview", phase: "unlisted" }],
    ["the HUD disabled", { dictation: active("recording", { hudEnabled: false }) }, { mode: "hidden" }],
    ["a screen reader", { dictation: active("recording", { screenReaderDetected: true }) }, { mode: "hidden" }],
    ["the preview enabled", { dictation: active("recording", { previewEnabled: true }) }, { mode: "preview", phase: "recording" }],
    ["an agent reply's preview", { dictation: active("recording", { composePreview: true }) }, { mode: "preview", phase: "recording" }],
    [
      "an agent reply processing after its text was shown",
      { dictation: active("processing", { composePreview: true, previewRevealed: true }) },
      { mode: "preview", phase: "processing" },
    ],
    [
      "an agent reply processing without text",
      { dictation: active("processing", { composePreview: true }) },
      { mode: "pill", state: "processing", pin: null },
    ],
    [
      "a recording over a question",
      { dictation: active("recording"), agent: agent({ activeQuestion: { composeGeneration: 2 }, questionExpanded: true }) },
      { mode: "pill", state: "recording", pin: null },
    ],
    [
      "the question's own reply",
      { dictation: active("recording", { composeGeneration: 2 }), agent: agent({ activeQuestion: { composeGeneration: 2 }, questionExpanded: true }) },
      { mode: "question" },
    ],
    [
      "the disabled HUD during the response's own reply",
      {
        dictation: active("recording", { composeGeneration: 5, hudEnabled: false }),
        agent: agent({ activeResponse: { composeGeneration: 5 }, responsePresent: true }),
      },
      { mode: "panel" },
    ],
    [
      "the selected session's reply with a compact question",
      { dictation: active("recording", { composeGeneration: 6 }), agent: agent({ activeQuestion: { composeGeneration: null }, selectedSessionComposeGeneration: 6 }) },
      { mode: "question_pill" },
    ],
    [
      "a notice",
      { outcomeNotice: { state: "enhance_timeout", generation: 1, provider: "openai" } },
      { mode: "pill", state: "enhance_timeout", pin: null, blockedReason: null, timeoutProvider: "openai", errorProvider: "openai" },
    ],
    [
      "a question before a notice",
      { agent: agent({ activeQuestion: { composeGeneration: null } }), outcomeNotice: { state: "pin_failed", generation: 1 } },
      { mode: "question_pill" },
    ],
    ["legacy arming with the screen reader known off", { legacyArmingShown: true }, { mode: "pill", state: "processing", pin: null }],
    ["legacy arming with the screen reader unset", { legacyArmingShown: true, screenReaderNotFalse: true }, { mode: "hidden" }],
    ["legacy arming with the HUD disabled", { legacyArmingShown: true, dictation: { ...idle, authoritative: true, hudEnabled: false } }, { mode: "hidden" }],
    ["the finish hold", { finishHold: true }, { mode: "pill", state: "processing", pin: null }],
    ["a pending start with the control wanted", { startPending: true, recordingControlVisible: true }, { mode: "control", state: "arming" }],
    ["a pending start without the control", { startPending: true }, { mode: "hidden" }],
    ["a pending start with the screen reader unset", { startPending: true, recordingControlVisible: true, screenReaderNotFalse: true }, { mode: "hidden" }],
    ["a permission request", { agent: agent({ permissionAttention: { state: "permission" } }) }, { mode: "pill", state: "permission", pin: null }],
    ["a response", { agent: agent({ responsePresent: true }) }, { mode: "panel" }],
    ["a pin notice", { pinNotice: { variant: "routed", generation: 1 } }, { mode: "pill", state: "idle", pin: "routed" }],
    ["a pin notice under a response", { pinNotice: { variant: "pinned", generation: 1 }, agent: agent({ responsePresent: true }) }, { mode: "panel" }],
  ])("%s", (_name, more, expected) => {
    expect(derivePresentation(input(more))).toEqual(expected);
  });
});
