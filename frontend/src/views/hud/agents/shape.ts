// What the HUD root reads of the agent side before its code is loaded: the
// shape of the agent card for the window geometry, and the card's laid-out
// size as the cards report it. Kept apart from the agent runtime, which
// loads with the first agent message.
import { useCallback, useState } from "react";
import type { MeasuredCardSize } from "../../../overlay/geometry";
import type { AgentSnapshot } from "./controller";

/** What the geometry of the agent card depends on. */
export interface AgentCardShape {
  /** The response is expanded or the console view is open. */
  responseExpanded: boolean;
  /** The queue asks for summary text and the active completion is a response with a spoken summary. */
  summary: boolean;
}

export function agentCardShape(snapshot: AgentSnapshot | null): AgentCardShape {
  if (!snapshot) return { responseExpanded: false, summary: false };
  const d = snapshot.derived;
  const c = d.activeCompletion;
  const summary = snapshot.state.queue.showSummaryText && c?.kind === "response" && typeof c.spoken_summary === "string" && c.spoken_summary.trim() !== "";
  return { responseExpanded: d.responseExpanded, summary };
}

/** The last card size reported; a report equal in surface, width and height keeps the old one. */
export function useAgentMeasure(): [MeasuredCardSize | null, (m: MeasuredCardSize) => void] {
  const [measured, setMeasured] = useState<MeasuredCardSize | null>(null);
  const report = useCallback((m: MeasuredCardSize) => {
    setMeasured((old) => (old && old.surface === m.surface && old.width === m.width && old.height === m.height ? old : m));
  }, []);
  return [measured, report];
}
