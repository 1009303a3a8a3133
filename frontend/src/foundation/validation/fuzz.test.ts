// Property: no parsed frame, however hostile, makes the validator throw, and
// whatever it accepts keeps the envelope and, for agent messages, the privacy
// guard. Seeded, so a failure names the seed that replays it.
import { describe, expect, it } from "vitest";
import { containsPrivateKey, validateSocketMessage } from "./index";
import { allFixtures } from "./test-support/fixtures";
import { FrameGenerator, extremeFrameTexts, seededRandom } from "./test-support/random-frames";

const FIXTURES = allFixtures().map(([, message]) => message);
const VALIDATED = /^(agent\.(response_queue\.snapshot|interaction\.state|question\.snapshot|sessions|compose\.)|enhancement\.bakeoff\.)/;

function checkOne(value: unknown): void {
  const result = validateSocketMessage(value);
  if (result === null) return;
  expect(typeof result).toBe("object");
  expect(typeof result.type).toBe("string");
  if (VALIDATED.test(result.type) && !result.type.startsWith("enhancement.")) {
    expect(containsPrivateKey(result)).toBe(false);
    expect(result).not.toBe(value);
    expect(result).toEqual(value);
  }
}

describe("validateSocketMessage never throws", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("on 1,500 generated frames (seed %i)", (seed) => {
    const gen = new FrameGenerator(seededRandom(seed));
    let accepted = 0;
    for (let i = 0; i < 1500; i++) {
      const text = gen.frameText(FIXTURES);
      let value: unknown;
      try {
        value = JSON.parse(text);
      } catch {
        continue; // the client drops text that does not parse before validation
      }
      expect(() => checkOne(value), `seed ${seed} frame ${i}: ${text.slice(0, 200)}`).not.toThrow();
      if (validateSocketMessage(value) !== null) accepted++;
    }
    // the generator must also reach accepted messages, or it tests only the first check
    expect(accepted).toBeGreaterThan(0);
  });

  it.each(extremeFrameTexts())("on %s", (_what, text) => {
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      return;
    }
    expect(() => checkOne(value)).not.toThrow();
  });

  it("on values that no parser produces", () => {
    const throwing = Object.defineProperty({ type: "agent.sessions" }, "sessions", {
      enumerable: true,
      get() {
        throw new Error("boom");
      },
    });
    for (const value of [throwing, Object.create(null), new Map([["type", "x"]]), [], () => 1, Symbol("s"), 10n]) {
      expect(() => validateSocketMessage(value)).not.toThrow();
    }
  });
});
