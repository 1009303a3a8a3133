// Whether the on-device model can clean up now: the current local model is
// downloaded and ran fast enough in the speed check. The tab lets cleanup
// use "local" only then. The list, downloads, deletion and the model server
// of the on-device models build on this.
import { useEffect, useState } from "react";
import { getEnhancementModels, type EngineConfig, type EnhancementModels } from "../../../../../foundation/api";
import { errorTypeName } from "../../../../../foundation/errors";
import type { LocalReadiness } from "../flows";

/** The model used when none is configured and the engine lists none. */
export const FALLBACK_LOCAL_MODEL = "gemma4-e2b-instruct";

export type GpuVerdict = "viable" | "marginal" | "unviable" | "not_run";

/** A model's speed-check verdict, "not_run" when it has none. */
export function gpuVerdictFor(verdicts: unknown, id: string): GpuVerdict {
  const v = typeof verdicts === "object" && verdicts !== null ? (verdicts as Record<string, unknown>)[id] : undefined;
  return v === "viable" || v === "marginal" || v === "unviable" ? v : "not_run";
}

/** The current local model: the configured one, else the first listed, else the fallback. */
export function currentLocalModelId(config: EngineConfig, list: EnhancementModels | null): string {
  const configured = config.enhancement_local_model;
  if (typeof configured === "string" && configured !== "") return configured;
  const first = list?.bundled?.[0]?.id;
  return typeof first === "string" && first !== "" ? first : FALLBACK_LOCAL_MODEL;
}

/** Downloaded (a candidate: its files are present) and cleared the speed check (a verdict "viable" or "marginal"). */
export function localReadiness(config: EngineConfig, list: EnhancementModels | null): LocalReadiness {
  const id = currentLocalModelId(config, list);
  const entry = list?.bundled?.find((m) => m.id === id);
  const candidate = entry?.source === "candidate";
  const installed = candidate ? entry?.artifact_available === true : (list?.installed_ids ?? []).includes(id);
  const verdict = gpuVerdictFor(config.enhancement_local_gpu_verdicts, id);
  return { installed, clearedSpeedCheck: (candidate && installed) || verdict === "viable" || verdict === "marginal" };
}

/** The engine's list of on-device models, read once per visit of the tab (null until it answers). */
export function useLocalModelList(): EnhancementModels | null {
  const [list, setList] = useState<EnhancementModels | null>(null);
  useEffect(() => {
    let live = true;
    getEnhancementModels("local").then(
      (reply) => {
        if (live) setList(reply && Array.isArray(reply.bundled) ? reply : { bundled: [] });
      },
      (error: unknown) => console.warn(`[Enhancement] local model fetch failed error_type=${errorTypeName(error)}`),
    );
    return () => {
      live = false;
    };
  }, []);
  return list;
}
