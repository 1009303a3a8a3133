// The HUD's agent side, loaded when the first agent message arrives: until
// then the HUD carries no agent code, and the messages that came first are
// kept and handed over in order once it is there. The agent state and the
// dictation state are linked both ways: the dictation's compose generation
// and live text reach the agent cards, and the agent items reach the
// presentation.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { EventSocket } from "../../foundation/socket/use-event-socket";
import type { SocketMessage } from "../../foundation/validation/validate";
import type { AgentSnapshot, HudAgentController } from "./agents/controller";
import type { DictationView } from "./agents/model";
import type { AgentView } from "./agents/agent-runtime";
import type { HudDictationController } from "./dictation/controller";
import { NO_AGENT_INPUTS, type DictationState } from "./dictation/model";

export interface HudAgents {
  controller: HudAgentController | null;
  snapshot: AgentSnapshot | null;
  View: typeof AgentView | null;
}

interface Runtime {
  controller: HudAgentController;
  View: typeof AgentView;
}

const noSubscribe = () => () => {};
const noSnapshot = () => null;

export function dictationView(d: DictationState): DictationView {
  return {
    composeGeneration: d.composeGeneration,
    // a phase outside the three is a dictation under way
    phase: d.phase === "idle" || d.phase === "processing" ? d.phase : "recording",
    previewText: d.preview?.text ?? null,
    stableCharCount: d.preview?.stableCharCount ?? 0,
  };
}

/** An agent message: the first one loads the agent side. */
export const isAgentMessage = (m: SocketMessage) => m.type.startsWith("agent");

/** The messages the agent side takes, and the agent reply's, which load it as well. */
export const AGENT_SIDE_MESSAGE_TYPES = [
  "agent-hud-view",
  "agent.response_queue.snapshot",
  "agent.question.snapshot",
  "agent.sessions",
  "agent.interaction.state",
  "agent.compose.state",
  "agent.compose.preview",
] as const;

export function useHudAgents(socket: EventSocket, dictation: HudDictationController): HudAgents {
  const [runtime, setRuntime] = useState<Runtime | null>(null);
  const loaded = useRef<Runtime | null>(null);
  const waiting = useRef<{ messages: SocketMessage[]; loading: boolean }>({ messages: [], loading: false });
  const { subscribe, send } = socket;

  useEffect(
    () =>
      subscribe((m) => {
        if (loaded.current) {
          loaded.current.controller.handleMessage(m);
          return;
        }
        if (!isAgentMessage(m)) return;
        const w = waiting.current;
        w.messages.push(m);
        if (w.loading) return;
        w.loading = true;
        import("./agents/agent-runtime").then(
          (mod) => {
            const rt: Runtime = { controller: mod.createAgentController(send), View: mod.AgentView };
            loaded.current = rt;
            for (const early of w.messages.splice(0)) rt.controller.handleMessage(early);
            setRuntime(rt);
          },
          (err: unknown) => {
            w.loading = false;
            console.warn(`[HUD] agent panels failed to load reason=${err instanceof Error ? err.message : String(err)}`);
          },
        );
      }, AGENT_SIDE_MESSAGE_TYPES),
    [subscribe, send],
  );

  useEffect(() => {
    if (!runtime) return;
    const c = runtime.controller;
    c.resume();
    const toAgent = () => c.setDictation(dictationView(dictation.getSnapshot().dictation));
    const toPresentation = () => dictation.setAgentInputs(c.getSnapshot().inputs);
    toAgent();
    toPresentation();
    const stopA = dictation.subscribe(toAgent);
    const stopB = c.subscribe(toPresentation);
    return () => {
      stopA();
      stopB();
      c.dispose();
      dictation.setAgentInputs(NO_AGENT_INPUTS);
    };
  }, [runtime, dictation]);

  const snapshot = useSyncExternalStore(
    runtime ? runtime.controller.subscribe : noSubscribe,
    runtime ? runtime.controller.getSnapshot : noSnapshot,
    runtime ? runtime.controller.getSnapshot : noSnapshot,
  );
  return { controller: runtime?.controller ?? null, snapshot, View: runtime?.View ?? null };
}
