import { describe, expect, it } from "vitest";
import { SamplePlayer, type SampleAudio } from "./sample-player";
import { listEngine, memorySentence, memoryWarningTexts, sampleUrl, selectedVoiceId, voiceOptions, voicePanelHeight, voicePatch, type Voice } from "./voice";

describe("the listed engine", () => {
  const status = { preferred_engine: "supertonic", resolved_engine: null, active_engine: "kokoro" };
  it.each([
    ["auto with Kokoro speaking lists Kokoro though Supertonic is preferred", { agent_speech_engine: "auto" }, true, "kokoro", "kokoro"],
    ["auto once speech stopped lists the resolved engine", { agent_speech_engine: "auto" }, false, null, "supertonic"],
    ["auto while speaking takes the status's engine when the tab knows none", {}, true, null, "kokoro"],
    ["a chosen engine ignores what speaks", { agent_speech_engine: "supertonic" }, true, "kokoro", "supertonic"],
  ] as const)("%s", (_name, config, playing, active, engine) => {
    expect(listEngine(config, status, playing, active)).toBe(engine);
  });
});

describe("the voice dropdown", () => {
  const v = (id: string, group: string): Voice => ({ id, label: id, group, referenceLabel: id });
  it("puts female voices first and divides where the male ones begin", () => {
    const options = voiceOptions([v("m1", "male"), v("f1", "female"), v("x", ""), v("f2", "female")]);
    expect(options.map((o) => [o.value, o.groupLabel, o.dividerBefore])).toEqual([
      ["f1", "FEMALE", false],
      ["f2", "FEMALE", false],
      ["m1", "MALE", true],
      ["x", "MALE", false],
    ]);
  });

  it.each([
    ["6 female and 4 male voices end in the middle of the sixth female row", [6, 4], 214],
    ["5 voices in one group fit whole", [5, 0], 204],
    ["one voice", [0, 1], 75],
  ])("%s", (_name, groups, height) => {
    expect(voicePanelHeight(groups)).toBe(height);
  });

  it("writes Kokoro voices as text and Supertonic voices as numbers; an unset Supertonic voice selects nothing", () => {
    expect(voicePatch("kokoro", "af_bella")).toEqual({ agent_speech_kokoro_voice: "af_bella" });
    expect(voicePatch("supertonic", "7")).toEqual({ agent_speech_voice: 7 });
    expect(voicePatch("supertonic", "seven")).toBeNull();
    expect(selectedVoiceId({}, "supertonic")).toBeNull();
    expect(selectedVoiceId({ agent_speech_voice: 0 }, "supertonic")).toBe("0");
    expect(selectedVoiceId({}, "kokoro")).toBe("af_heart");
  });

  it("finds samples only for ids that can name a sample file", () => {
    expect(sampleUrl("kokoro", "af_heart")).toBe("/voice-samples/kokoro-af_heart.ogg");
    expect(sampleUrl("supertonic", "3")).toBe("/voice-samples/supertonic-3.ogg");
    expect(sampleUrl("kokoro", "../index")).toBeNull();
    expect(sampleUrl("piper", "a")).toBeNull();
  });
});

describe("the memory warning", () => {
  it.each([
    [{ total_mb: 16384, available_mb: 5120 }, "This PC has 16 GB of RAM, with 5 GB currently available."],
    [{ total_mb: 7782, available_mb: 1300 }, "This PC has 7.6 GB of RAM, with 1.3 GB currently available."],
    [{ total_mb: 8192, available_mb: null }, "Talvenquirrel couldn't check this PC's available memory."],
  ])("%j", (memory, sentence) => {
    expect(memorySentence(memory, "en-US")).toBe(sentence);
  });

  it("blocked below 8 GiB says there is not enough total memory; a tight tier may continue", () => {
    const blocked = memoryWarningTexts({ kokoro_memory_tier: "blocked", memory: { total_mb: 6000, available_mb: 3000 } }, "en-US");
    expect(blocked.heading).toBe("Not enough memory for Kokoro");
    expect(blocked.first).toBe("Cancel");
    expect(blocked.text).toMatch(/ There is not enough total memory for Kokoro to run reliably\. Use the lower-memory model instead\.$/);
    const tight = memoryWarningTexts({ kokoro_memory_tier: "tight", memory: { total_mb: 16384, available_mb: 2048 } }, "en-US");
    expect(tight).toEqual({
      heading: "Kokoro may use too much memory",
      text: "This PC has 16 GB of RAM, with 2 GB currently available. Kokoro may slow other apps or make speech stutter.",
      first: "Continue anyway",
    });
  });
});

describe("the sample player", () => {
  function fakeAudio() {
    const handlers: Record<string, () => void> = {};
    const audio = {
      src: "",
      dataset: {} as { sample?: string },
      currentTime: 0,
      playbackRate: 1,
      volume: 1,
      paused: true,
      refuse: false,
      play: async () => {
        if (audio.refuse) throw new Error("NotAllowedError");
        audio.paused = false;
      },
      pause: () => void (audio.paused = true),
      addEventListener: (type: string, fn: () => void) => void (handlers[type] = fn),
      fire: (type: string) => handlers[type]!(),
    };
    return audio;
  }
  const settle = () => new Promise((r) => setTimeout(r, 0));
  /** Reads a sample as an object URL would stand for it; paths in `missing` fail as a 404 does. */
  const loader = (missing: string[] = [], reads: string[] = []) => async (url: string) => {
    reads.push(url);
    if (missing.includes(url)) throw new Error(`${url}: 404`);
    return `blob:${url}`;
  };

  it("plays, pauses the same voice, switches to another from the start, and follows the speed and volume", async () => {
    const audio = fakeAudio();
    const player = new SamplePlayer(() => audio as unknown as SampleAudio, loader());
    player.prefetch("kokoro", ["af_heart", "am_puck"]);
    await settle();
    player.toggle("kokoro", "af_heart", 3, 0.4);
    expect(player.getState()).toEqual({ playingKey: "kokoro/af_heart", error: false });
    // read ahead: it starts within the click
    expect([audio.src, audio.dataset.sample, audio.playbackRate, audio.volume, audio.paused]).toEqual([
      "blob:/voice-samples/kokoro-af_heart.ogg",
      "/voice-samples/kokoro-af_heart.ogg",
      2,
      0.4,
      false,
    ]);
    player.toggle("kokoro", "af_heart", 1, 1);
    expect(player.getState().playingKey).toBeNull();
    expect(audio.paused).toBe(true);

    audio.currentTime = 1.5;
    player.toggle("kokoro", "am_puck", 0.2, 1);
    expect([audio.src, audio.currentTime, audio.playbackRate]).toEqual(["blob:/voice-samples/kokoro-am_puck.ogg", 0, 0.5]);
    player.follow(1.5, 0.3);
    expect([audio.playbackRate, audio.volume]).toEqual([1.5, 0.3]);
    audio.fire("ended");
    expect(player.getState().playingKey).toBeNull();
  });

  it("reads a sample not read ahead once, plays it when it arrives unless another was chosen meanwhile, and fails a missing one", async () => {
    const audio = fakeAudio();
    const reads: string[] = [];
    const player = new SamplePlayer(() => audio as unknown as SampleAudio, loader(["/voice-samples/kokoro-af_new.ogg"], reads));
    player.toggle("kokoro", "af_heart", 1, 1);
    player.toggle("kokoro", "am_puck", 1, 1);
    await settle();
    expect(player.getState()).toEqual({ playingKey: "kokoro/am_puck", error: false });
    expect([audio.src, audio.paused]).toEqual(["blob:/voice-samples/kokoro-am_puck.ogg", false]);
    player.prefetch("kokoro", ["af_heart", "am_puck"]);
    expect(reads).toEqual(["/voice-samples/kokoro-af_heart.ogg", "/voice-samples/kokoro-am_puck.ogg"]);

    player.toggle("kokoro", "af_new", 1, 1);
    await settle();
    expect(player.getState()).toEqual({ playingKey: null, error: true });
    player.toggle("kokoro", "af_new", 1, 1);
    await settle();
    expect(reads.filter((r) => r.endsWith("af_new.ogg"))).toHaveLength(2);
  });

  it("marks a refused start and a broken sample as failed; the next play clears it", async () => {
    const audio = fakeAudio();
    const player = new SamplePlayer(() => audio as unknown as SampleAudio, loader());
    audio.refuse = true;
    player.toggle("kokoro", "af_heart", 1, 1);
    await settle();
    expect(player.getState()).toEqual({ playingKey: null, error: true });
    audio.refuse = false;
    player.toggle("kokoro", "af_heart", 1, 1);
    await settle();
    expect(player.getState()).toEqual({ playingKey: "kokoro/af_heart", error: false });
    audio.fire("error");
    expect(player.getState()).toEqual({ playingKey: null, error: true });
    player.stopAll();
    expect(player.getState().playingKey).toBeNull();
  });
});
