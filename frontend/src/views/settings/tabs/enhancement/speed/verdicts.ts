// When the tab starts a speed check, for which model and with what to fall
// back to, and what a verdict changes in the settings, decided without a DOM.
import type { EngineConfig } from "../../../../../foundation/api";
import { GEMMA_4 } from "../local/catalogue";
import { currentLocalModelId, isCandidate, type LocalModelList } from "../local/local-models";

export type SpeedCheckStart = "intro" | "prefilter";
export type SpeedCheckMode = "setup" | "recheck";
export type FailureFallback = "gemini" | "local" | "current";

export interface SpeedCheckRequest {
  start: SpeedCheckStart;
  mode: SpeedCheckMode;
  failureFallback: FailureFallback;
  benchMode: "manual";
  benchModelId: string;
  applyModelOnSuccess: boolean;
}

export type VerdictKind = "viable" | "marginal" | "unviable";

export interface SpeedCheckVerdict {
  kind: VerdictKind;
  /** The model to use from now on; null: keep the current one; absent: none named. */
  appliedModelId?: string | null;
  verdicts?: Record<string, string>;
  freshlyDownloaded?: boolean;
  freshlyDownloadedIds?: string[];
}

export interface SpeedCheckContext {
  config: EngineConfig;
  list: LocalModelList | null;
  lockdown: boolean;
  /** The configured provider ("local" when none is set). */
  configuredProvider: string;
}

/** The request of a check the tab starts, or null when there is nothing to check. */
export function speedCheckRequest(start: SpeedCheckStart, mode: SpeedCheckMode, ctx: SpeedCheckContext): SpeedCheckRequest | null {
  const list = ctx.list;
  const current = currentLocalModelId(ctx.config, list);
  if (mode === "recheck" && isCandidate(list?.entries.find((e) => e.id === current))) return null;
  const available = new Set(list?.availableIds ?? []);
  const eligible = (list?.entries ?? []).filter((e) => !isCandidate(e) && e.selectable !== false && e.downloadable !== false && available.has(e.id));
  const model = eligible.some((e) => e.id === current) ? current : eligible[0]?.id;
  if (model === undefined) return null;
  const failureFallback: FailureFallback = ctx.lockdown ? "local" : ctx.configuredProvider === "local" ? "gemini" : "current";
  return { start, mode, failureFallback, benchMode: "manual", benchModelId: model, applyModelOnSuccess: mode === "setup" || model !== current };
}

/** Choosing the customizable model that was never checked: the check opens at the graphics check. */
export function customizableModelRequest(configuredProvider: string): SpeedCheckRequest {
  return {
    start: "prefilter",
    mode: "setup",
    failureFallback: configuredProvider === "local" ? "gemini" : "current",
    benchMode: "manual",
    benchModelId: GEMMA_4,
    applyModelOnSuccess: false,
  };
}

/** The stored verdicts with the new ones laid over them. */
export function mergedVerdicts(stored: unknown, added: Record<string, string> | undefined): Record<string, string> {
  const out: Record<string, string> = Object.create(null) as Record<string, string>;
  for (const source of [stored, added]) {
    if (typeof source !== "object" || source === null || Array.isArray(source)) continue;
    for (const [id, v] of Object.entries(source)) if (typeof v === "string") out[id] = v;
  }
  return { ...out };
}

/** What a verdict leads to. */
export interface VerdictPlan {
  patch: EngineConfig | null;
  /** Read the model list again. */
  reload: boolean;
  /** Start the download flow for this model. */
  download: string | null;
  /** Delete these models a moment later (they were downloaded for the check only). */
  remove: string[];
  /** Pick Gemini as from the provider list (privacy review, consent). */
  pickGemini: boolean;
}

export function applySpeedCheckVerdict(
  verdict: SpeedCheckVerdict,
  request: SpeedCheckRequest | null,
  ctx: SpeedCheckContext & { installedIds: readonly string[] },
): VerdictPlan {
  const plan: VerdictPlan = { patch: null, reload: false, download: null, remove: [], pickGemini: false };
  const fallback = request?.failureFallback ?? "gemini";
  const current = currentLocalModelId(ctx.config, ctx.list);
  const measured = request?.benchModelId ?? current;
  const stored = ctx.config.enhancement_local_gpu_verdicts;
  const applied = typeof verdict.appliedModelId === "string" && verdict.appliedModelId !== "" ? verdict.appliedModelId : null;

  switch (verdict.kind) {
    case "viable": {
      const verdicts = mergedVerdicts(stored, verdict.verdicts ?? { [applied ?? current]: "viable" });
      // A recheck the engine asked for leaves a person who cleans up elsewhere (or not at all) where they are.
      const keepsProvider =
        request?.mode === "recheck" && (ctx.configuredProvider !== "local" || ctx.config.enhancement_enabled !== true);
      plan.patch = keepsProvider
        ? { enhancement_local_gpu_verdicts: verdicts }
        : { enhancement_enabled: true, enhancement_provider: "local", enhancement_local_gpu_verdicts: verdicts };
      if (applied) plan.patch.enhancement_local_model = applied;
      plan.reload = true;
      return plan;
    }
    case "marginal": {
      plan.patch = { enhancement_local_gpu_verdicts: mergedVerdicts(stored, verdict.verdicts) };
      if (applied) {
        Object.assign(plan.patch, { enhancement_enabled: true, enhancement_provider: "local", enhancement_local_model: applied });
        if (!ctx.installedIds.includes(applied)) plan.download = applied;
      }
      return plan;
    }
    case "unviable": {
      plan.remove = verdict.freshlyDownloadedIds ?? (verdict.freshlyDownloaded ? [measured] : []);
      const carries = verdict.verdicts !== undefined && Object.keys(verdict.verdicts).length > 0;
      if (carries) plan.patch = { enhancement_local_gpu_verdicts: mergedVerdicts(stored, verdict.verdicts) };
      // Cleanup is turned on with Gemini only once its consent is given.
      if (fallback === "gemini") plan.pickGemini = true;
      return plan;
    }
  }
}
