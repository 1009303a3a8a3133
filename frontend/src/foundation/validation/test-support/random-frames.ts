// A small seeded generator of hostile socket frames for the property tests:
// random JSON, mutations of real fixtures, huge and deeply nested values.
// Test code only.

/** mulberry32: a tiny seeded generator, so a failing case can be replayed. */
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const MEMBER_NAMES = [
  "type", "version", "revision", "phase", "active", "completions", "ordered_completion_ids", "completion_id",
  "session_handle", "generation", "text", "answers", "questions", "options", "sessions", "kind", "agent",
  "metadata", "__proto__", "constructor", "toString", " CWD ", "Session-ID", "tool_input", "", "é", "😀",
];
const TYPES = [
  "agent.response_queue.snapshot", "agent.interaction.state", "agent.compose.state", "agent.compose.preview",
  "agent.compose.final", "agent.compose.other", "agent.question.snapshot", "agent.sessions",
  "enhancement.bakeoff.started", "enhancement.bakeoff.progress", "enhancement.bakeoff.result",
  "enhancement.bakeoff.x", "benchmark.progress", "download.progress", "dictation.state", "", "agent.",
];
const ODD_STRINGS = ["", " ", "\u0000", "\ud800", "\udfff", "😀", "a.b", "a".repeat(513), "\u2028", "\ufeff", "-1", "1e400"];
const ODD_NUMBERS = [0, -0, 1, -1, 2.5, 1e21, -1e-7, 2 ** 53, 2 ** 53 - 1, -(2 ** 53), Number.MAX_VALUE, 30.01, 10.5];

export class FrameGenerator {
  constructor(private readonly random: () => number) {}

  int(n: number): number {
    return Math.floor(this.random() * n);
  }
  pick<T>(list: readonly T[]): T {
    return list[this.int(list.length)]!;
  }

  string(): string {
    if (this.random() < 0.5) return this.pick(ODD_STRINGS);
    let s = "";
    const n = this.int(12);
    for (let i = 0; i < n; i++) s += String.fromCharCode(this.int(0x10000));
    return s;
  }

  /** A random JSON value of bounded size. */
  json(depth = 0): unknown {
    const r = this.random();
    if (depth > 4 || r < 0.35) {
      const p = this.int(5);
      if (p === 0) return null;
      if (p === 1) return this.random() < 0.5;
      if (p === 2) return this.pick(ODD_NUMBERS);
      return this.string();
    }
    if (r < 0.55) return Array.from({ length: this.int(5) }, () => this.json(depth + 1));
    const obj: Record<string, unknown> = {};
    if (depth === 0 && this.random() < 0.8) obj.type = this.pick(TYPES);
    const n = this.int(6);
    for (let i = 0; i < n; i++) {
      const name = this.random() < 0.7 ? this.pick(MEMBER_NAMES) : this.string();
      Object.defineProperty(obj, name, { value: this.json(depth + 1), enumerable: true, writable: true, configurable: true });
    }
    return obj;
  }

  /** A near-valid message: a real fixture with a few members replaced, removed or added. */
  mutate(message: unknown): unknown {
    const copy = structuredClone(message);
    const steps = 1 + this.int(3);
    for (let s = 0; s < steps; s++) {
      const holders: Array<Record<string, unknown> | unknown[]> = [];
      const walk = (v: unknown) => {
        if (typeof v !== "object" || v === null) return;
        holders.push(v as Record<string, unknown>);
        for (const child of Object.values(v)) walk(child);
      };
      walk(copy);
      const holder = this.pick(holders) as Record<string, unknown>;
      const keys = Object.keys(holder);
      const op = this.int(3);
      if (op === 0 && keys.length > 0) delete holder[this.pick(keys)];
      else if (op === 1 && keys.length > 0) holder[this.pick(keys)] = this.json(2);
      else holder[this.random() < 0.5 ? this.pick(MEMBER_NAMES) : this.string()] = this.json(2);
    }
    return copy;
  }

  /** Frame text: JSON of a random value, a mutated fixture, or broken text. */
  frameText(fixtures: readonly unknown[]): string {
    const r = this.random();
    if (r < 0.45 && fixtures.length > 0) return JSON.stringify(this.mutate(this.pick(fixtures)));
    if (r < 0.85) return JSON.stringify(this.json()) ?? "null";
    const text = JSON.stringify(this.json()) ?? "";
    return text.slice(0, this.int(text.length + 1)) + this.pick(["", "}", "]", ",", "\u0000", "\\u12"]);
  }
}

/** Frames no generator run is likely to reach: huge and deeply nested ones. */
export function extremeFrameTexts(): Array<[string, string]> {
  const deep = 200_000;
  return [
    ["deeply nested array", "[".repeat(deep) + "]".repeat(deep)],
    ["deeply nested object under an agent type", `{"type":"agent.sessions","sessions":[${'{"a":'.repeat(deep)}1${"}".repeat(deep)}]}`],
    ["deeply nested private key", `{"type":"agent.question.snapshot","x":${'{"a":'.repeat(deep)}{"cwd":1}${"}".repeat(deep)}}`],
    ["deeply nested benchmark payload", `{"type":"benchmark.progress","x":${"[".repeat(deep)}${"]".repeat(deep)}}`],
    ["deeply nested unvalidated message", `{"type":"download.progress","x":${"[".repeat(deep)}${"]".repeat(deep)}}`],
    ["huge text in a session entry", JSON.stringify({ type: "agent.sessions", sessions: [{ latest_response: "x".repeat(5_000_000) }] })],
    ["huge array of handles", JSON.stringify({ type: "agent.response_queue.snapshot", version: 1, revision: 1, phase: "idle", ordered_completion_ids: Array.from({ length: 200_000 }, (_, i) => `c${i}`), completions: [], active: null, quiet_delay_remaining_seconds: 0 })],
    ["huge number", '{"type":"agent.question.snapshot","version":1,"revision":1e400,"active":null}'],
    ["many members", JSON.stringify({ type: "agent.interaction.state", ...Object.fromEntries(Array.from({ length: 100_000 }, (_, i) => [`k${i}`, i])) })],
    ["unterminated", '{"type":"agent.sessions","sessions":['],
  ];
}
