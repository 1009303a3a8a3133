// Agent messages for the HUD's agent tests, valid as the socket's schemas
// require, with the members a test cares about given and the rest filled in.
import type {
  ActiveQuestion,
  AgentInteraction,
  CompletionEntry,
  QuestionItem,
  QuestionSnapshotMessage,
  ResponseQueueSnapshotMessage,
  SessionEntry,
} from "../../../foundation/agents";
import type { SocketMessage } from "../../../foundation/validation/validate";
import { validateSocketMessage } from "../../../foundation/validation/validate";
import { HudAgentController } from "./controller";

export function session(handle: string, over: Partial<SessionEntry> = {}): SessionEntry {
  return {
    session_handle: handle,
    agent: "claude",
    source_name: handle,
    unread: false,
    needs_input: false,
    can_reply: true,
    latest_response: null,
    reply_phase: "passive",
    compose_generation: null,
    capture_mode: null,
    draft_text: null,
    ...over,
  } as SessionEntry;
}

export function response(id: string, over: Record<string, unknown> = {}): CompletionEntry {
  return { completion_id: id, sequence: 1, kind: "response", text: `Text of ${id}.`, agent: "claude", source_label: "repo", empty: false, ...over } as CompletionEntry;
}

let revision = 100;

export interface QueueOptions {
  revision?: number;
  completions?: CompletionEntry[];
  ids?: string[];
  phase?: ResponseQueueSnapshotMessage["phase"];
  /** The active record's members over the defaults; null for none. */
  active?: Record<string, unknown> | null;
  retained?: Array<{ completion_id: string; generation: number }>;
  showSummaryText?: boolean;
}

/** A queue snapshot; with `active`, the first completion is the active one. */
export function queue(o: QueueOptions = {}): ResponseQueueSnapshotMessage {
  const completions = o.completions ?? [];
  const ids = o.ids ?? completions.map((c) => c.completion_id);
  const hasActive = o.active !== null && o.active !== undefined;
  const phase = o.phase ?? (hasActive ? "active_grace" : "idle");
  const first = completions[0];
  const m = {
    type: "agent.response_queue.snapshot",
    version: 1,
    revision: o.revision ?? ++revision,
    phase,
    ordered_completion_ids: ids,
    completions,
    active: hasActive
      ? {
          completion_id: ids[0],
          phase,
          request_id: null,
          session_handle: null,
          generation: 1,
          engaged: false,
          routable: true,
          passive_total_seconds: 8,
          passive_remaining_seconds: 6,
          hard_remaining_seconds: 100,
          agent: first && first.kind === "response" ? first.agent : "claude",
          ...o.active,
        }
      : null,
    quiet_delay_remaining_seconds: 0,
    ...(o.retained ? { retained_drafts: o.retained.map((r) => ({ ...r, session_handle: "sess_x", text: "kept", read_only: true })) } : {}),
    ...(o.showSummaryText !== undefined ? { show_summary_text: o.showSummaryText } : {}),
  };
  return m as unknown as ResponseQueueSnapshotMessage;
}

export function item(question: string, labels: string[], multiSelect = false): QuestionItem {
  return { question, header: "", options: labels.map((label) => ({ label })), multiSelect } as QuestionItem;
}

export function question(over: Partial<Omit<ActiveQuestion, "session_handle">> & { session_handle?: string } = {}, rev?: number): QuestionSnapshotMessage {
  const active = {
    session_handle: "sess_q",
    generation: 1,
    phase: "surfaced",
    questions: [item("Which database?", ["SQLite", "Postgres"])],
    current_index: 0,
    request_id: null,
    routable: true,
    capture_available: true,
    remaining_seconds: 30,
    compose_generation: null,
    capture_mode: null,
    draft_text: null,
    answers: {},
    ...over,
  };
  return { type: "agent.question.snapshot", version: 1, revision: rev ?? ++revision, active } as unknown as QuestionSnapshotMessage;
}

export const noQuestion = (rev?: number) =>
  ({ type: "agent.question.snapshot", version: 1, revision: rev ?? ++revision, active: null }) as unknown as QuestionSnapshotMessage;

export function sessions(...list: SessionEntry[]) {
  return { type: "agent.sessions", sessions: list } as unknown as SocketMessage;
}

export function permission(id: string, sequence: number, status: AgentInteraction["status"] = "pending", over: Partial<AgentInteraction> = {}) {
  return {
    type: "agent.interaction.state",
    version: 1,
    interaction: {
      request_id: id,
      session_handle: "sess_p",
      kind: "permission",
      sequence,
      status,
      active: true,
      engaged: false,
      passive_seconds: 10,
      remaining_seconds: 20.2,
      hard_remaining_seconds: 60,
      ...over,
    },
  } as unknown as SocketMessage;
}

/** A controller whose sends are recorded; every message it is fed must pass the socket's validation. */
export function harness() {
  const sent: Array<Record<string, unknown>> = [];
  const stops: number[] = [];
  const c = new HudAgentController({
    send: (m) => {
      sent.push(m as Record<string, unknown>);
      return true;
    },
    stopSpeech: () => {
      stops.push(1);
      return Promise.reject(new Error("engine gone"));
    },
    log: () => {},
  });
  const feed = (...messages: unknown[]) => {
    for (const m of messages) {
      const valid = validateSocketMessage(JSON.parse(JSON.stringify(m)));
      if (!valid) throw new Error(`fixture refused by the socket validation: ${JSON.stringify(m).slice(0, 300)}`);
      c.handleMessage(valid);
    }
  };
  const types = () => sent.map((m) => m.type);
  const take = () => sent.splice(0);
  return { c, sent, stops, feed, types, take, snap: () => c.getSnapshot(), d: () => c.getSnapshot().derived, s: () => c.getSnapshot().state };
}
