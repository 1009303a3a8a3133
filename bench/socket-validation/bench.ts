// Throughput of the event socket's inbound gate: parsing plus validation of
// a realistic mix of frames, as a ratio against plain JSON.parse of the same
// frames measured in the same run (the parse is work the client must do
// anyway, so the ratio is the price of the schemas and the privacy guard).
import { readFileSync, readdirSync } from "node:fs";
import { validateSocketMessage } from "../../frontend/src/foundation/validation/index.ts";

const FIXTURE_DIR = new URL("../../tests/fixtures/socket-messages/", import.meta.url);

function fixtures(): Map<string, unknown> {
  const out = new Map<string, unknown>();
  for (const file of readdirSync(FIXTURE_DIR)) {
    if (!file.endsWith(".json")) continue;
    const doc = JSON.parse(readFileSync(new URL(file, FIXTURE_DIR), "utf8"));
    for (const [name, message] of Object.entries(doc.valid ?? {})) out.set(`${file.slice(0, -5)}/${name}`, message);
  }
  return out;
}

// What a window receives while the user dictates with two agent sessions
// open: mostly audio levels and live preview, some lifecycle and download
// messages, and the agent snapshots that carry the weight of validation.
// Weights are frames per 100.
const REALISTIC: Array<[string | (() => unknown), number]> = [
  [() => ({ type: "audio.levels", rms: Math.random() * 0.3, peak: Math.random() * 0.6 }), 55],
  [() => ({ type: "transcription.preview", recording_id: 41, presentation_version: 1, revision: 7, text: "Please move the meeting to Thursday at ten and tell", stable_char_count: 30, mutable_start_char_count: 30, freeze: false }), 14],
  ["dictation/state-recording", 2],
  ["dictation/state-processing", 1],
  ["downloads/progress-local-llm", 8],
  ["agent.response_queue.snapshot/speaking", 6],
  ["agent.response_queue.snapshot/quiet-delay", 2],
  ["agent.sessions/two-sessions", 4],
  ["agent.question.snapshot/surfaced", 2],
  ["agent.interaction.state/permission-pending", 2],
  ["agent.compose/preview", 3],
  ["enhancement.bakeoff/progress", 1],
];

// Only validated types: the worst case for the gate.
const AGENT_ONLY: Array<[string, number]> = [
  ["agent.response_queue.snapshot/speaking", 30],
  ["agent.sessions/two-sessions", 25],
  ["agent.question.snapshot/surfaced", 20],
  ["agent.interaction.state/permission-pending", 15],
  ["agent.compose/preview", 10],
];

function frames(mix: Array<[string | (() => unknown), number]>, count: number): string[] {
  const known = fixtures();
  const pool: string[] = [];
  for (const [source, weight] of mix) {
    for (let i = 0; i < weight; i++) {
      const message = typeof source === "function" ? source() : known.get(source);
      if (message === undefined) throw new Error(`no fixture ${source}`);
      pool.push(JSON.stringify(message));
    }
  }
  // a fixed shuffle, so every run measures the same sequence
  let seed = 12345;
  const next = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);
  return Array.from({ length: count }, () => pool[Math.floor(next() * pool.length)]!);
}

let sink = 0;

function time(run: () => void): number {
  const start = process.hrtime.bigint();
  run();
  return Number(process.hrtime.bigint() - start);
}

function parseOnly(texts: string[]): void {
  for (const text of texts) {
    const v = JSON.parse(text);
    if (v !== null) sink++;
  }
}

function parseAndValidate(texts: string[]): void {
  for (const text of texts) {
    if (validateSocketMessage(JSON.parse(text)) !== null) sink++;
  }
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

function measure(name: string, texts: string[], rounds: number) {
  parseOnly(texts); // warm-up of both paths
  parseAndValidate(texts);
  const ref: number[] = [];
  const subject: number[] = [];
  for (let r = 0; r < rounds; r++) {
    // interleaved, so drift of the machine hits both alike
    ref.push(time(() => parseOnly(texts)));
    subject.push(time(() => parseAndValidate(texts)));
  }
  const refNs = median(ref) / texts.length;
  const subjectNs = median(subject) / texts.length;
  const bytes = texts.reduce((n, t) => n + t.length, 0) / texts.length;
  console.log(
    `${name.padEnd(12)} ${String(Math.round(bytes)).padStart(9)} ${refNs.toFixed(0).padStart(16)} ${subjectNs.toFixed(0).padStart(22)} ${(subjectNs / refNs).toFixed(2).padStart(8)}x ${Math.round(1e9 / subjectNs).toLocaleString("en").padStart(16)}`,
  );
}

export async function main(args: string[]): Promise<void> {
  const option = (name: string, fallback: number) => {
    const i = args.indexOf(name);
    return i >= 0 ? Number(args[i + 1]) : fallback;
  };
  const count = option("--frames", 100_000);
  const rounds = option("--rounds", 9);
  console.log(`socket validation: ${count} frames per round, median of ${rounds} rounds, node ${process.version}`);
  console.log("reference: JSON.parse of the same frames; subject: JSON.parse + validateSocketMessage (the client's path)");
  console.log(`${"mix".padEnd(12)} ${"avg bytes".padStart(9)} ${"parse ns/frame".padStart(16)} ${"parse+validate ns/frame".padStart(22)} ${"ratio".padStart(9)} ${"frames/s".padStart(16)}`);
  measure("realistic", frames(REALISTIC, count), rounds);
  measure("agent only", frames(AGENT_ONLY, count), rounds);
  if (sink < 0) console.log(sink);
}
