// The on-device cleanup models, decided without a DOM: the list as the
// engine gives it, the current model and what is known of it, the options of
// the "Local model" dropdown, what choosing one leads to, the disk and memory
// checks before a download, and the pill for the model server's state.
import type { EngineConfig, EnhancementModels, LlamaStatus } from "../../../../../foundation/api";
import type { Tone } from "../../../../../ui";
import type { LocalReadiness } from "../flows";
import type { EnhancementStatus } from "../status";
import { GEMMA_4, isMakerModel, localModelBadge, localModelDisplayName, localModelHoverText } from "./catalogue";

/** The model used when none is configured and the engine lists none. */
export const FALLBACK_LOCAL_MODEL = GEMMA_4;

export type GpuVerdict = "viable" | "marginal" | "unviable" | "not_run";

/** A model's speed-check verdict, "not_run" when it has none. */
export function gpuVerdictFor(verdicts: unknown, id: string): GpuVerdict {
  if (typeof verdicts !== "object" || verdicts === null || !Object.hasOwn(verdicts, id)) return "not_run";
  const v = (verdicts as Record<string, unknown>)[id];
  return v === "viable" || v === "marginal" || v === "unviable" ? v : "not_run";
}

export interface LocalModelEntry {
  id: string;
  /** The engine's name for it; empty when it gave none. */
  label: string;
  disk_mb: number;
  ram_mb: number;
  min_system_ram_mb?: number;
  recommended?: boolean;
  prompt_key?: string;
  source?: string;
  experiment_id?: string;
  parameter_size?: string;
  role?: string;
  status?: string;
  serving_contract?: unknown;
  trained_modes?: string[];
  artifact_available?: boolean;
  selectable?: boolean;
  downloadable?: boolean;
  active?: boolean;
}

export interface LocalModelList {
  entries: LocalModelEntry[];
  installedIds: string[];
  availableIds: string[];
  activeId: string | null;
}

export const EMPTY_LOCAL_LIST: LocalModelList = Object.freeze({ entries: [], installedIds: [], availableIds: [], activeId: null }) as LocalModelList;

const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
const bool = (v: unknown): boolean | undefined => (typeof v === "boolean" ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const ids = (v: unknown): string[] | undefined => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : undefined);

/** The engine's reply copied field by field; entries without an id are left out. */
export function localModelListFrom(reply: EnhancementModels | null | undefined): LocalModelList {
  const raw = Array.isArray(reply?.bundled) ? reply.bundled : [];
  const entries: LocalModelEntry[] = [];
  for (const m of raw) {
    if (typeof m !== "object" || m === null || typeof m.id !== "string" || m.id === "") continue;
    const modes = ids(m.trained_modes);
    entries.push({
      id: m.id,
      label: text(m.label) ?? "",
      disk_mb: num(m.disk_mb) ?? 0,
      ram_mb: num(m.ram_mb) ?? 0,
      min_system_ram_mb: num(m.min_system_ram_mb),
      recommended: bool(m.recommended),
      prompt_key: text(m.prompt_key),
      source: text(m.source),
      experiment_id: text(m.experiment_id),
      parameter_size: text(m.parameter_size),
      role: text(m.role),
      status: text(m.status),
      serving_contract: m.serving_contract,
      trained_modes: modes?.filter((x) => x === "chat" || x === "code" || x === "email"),
      artifact_available: bool(m.artifact_available),
      selectable: bool(m.selectable),
      downloadable: bool(m.downloadable),
      active: bool(m.active),
    });
  }
  const activeReply = reply?.active_id;
  return {
    entries,
    installedIds: ids(reply?.installed_ids) ?? [],
    availableIds: ids(reply?.available_ids) ?? entries.map((e) => e.id),
    activeId: typeof activeReply === "string" ? activeReply : (entries.find((e) => e.active === true)?.id ?? null),
  };
}

export const isCandidate = (entry: LocalModelEntry | undefined): boolean => entry?.source === "candidate";

/** The current local model: the configured one, else the first listed, else the fallback. */
export function currentLocalModelId(config: EngineConfig, list: LocalModelList | null): string {
  const configured = config.enhancement_local_model;
  if (typeof configured === "string" && configured !== "") return configured;
  return list?.entries[0]?.id ?? FALLBACK_LOCAL_MODEL;
}

/** What the tab knows of one model. */
export interface LocalModelFacts {
  id: string;
  /** The listed entry, or one made up of the id (label) and zero sizes. */
  entry: LocalModelEntry;
  listed: boolean;
  candidate: boolean;
  installed: boolean;
  downloading: boolean;
  /** Download and delete are offered in the provider list. */
  managed: boolean;
  verdict: GpuVerdict;
  /** It may clean up: a candidate whose files are present, or a verdict "viable" or "marginal". */
  cleared: boolean;
}

export function modelFacts(id: string, config: EngineConfig, list: LocalModelList | null, downloadingId: string | null): LocalModelFacts {
  const listedEntry = list?.entries.find((e) => e.id === id);
  const entry: LocalModelEntry = listedEntry ?? { id, label: id, disk_mb: 0, ram_mb: 0 };
  const candidate = isCandidate(listedEntry);
  const installed = candidate ? entry.artifact_available === true : (list?.installedIds ?? []).includes(id);
  const verdict = gpuVerdictFor(config.enhancement_local_gpu_verdicts, id);
  const managed =
    (entry.downloadable !== false && entry.source === "production") || (entry.source === undefined && listedEntry !== undefined);
  return {
    id,
    entry,
    listed: listedEntry !== undefined,
    candidate,
    installed,
    downloading: downloadingId === id,
    managed,
    verdict,
    cleared: (candidate && installed) || verdict === "viable" || verdict === "marginal",
  };
}

export function currentModelFacts(config: EngineConfig, list: LocalModelList | null, downloadingId: string | null = null): LocalModelFacts {
  return modelFacts(currentLocalModelId(config, list), config, list, downloadingId);
}

/** Downloaded and cleared the speed check: "local" may be picked and cleanup turned on with it. */
export function localReadiness(config: EngineConfig, list: LocalModelList | null): LocalReadiness {
  const facts = currentModelFacts(config, list);
  return { installed: facts.installed, clearedSpeedCheck: facts.cleared };
}

// ---- the "Local model" dropdown ----

export interface LocalModelOption {
  id: string;
  label: string;
  badge?: { label: string; tone: Tone };
  description?: string;
  disabled: boolean;
  dividerBefore: boolean;
  candidate: boolean;
  maker: boolean;
  installed: boolean;
  marginal: boolean;
  hoverText?: string;
  /** The candidate's small lines at the right. */
  candidateLines?: string[];
  /** Download or delete is offered on the row. */
  rowAction: boolean;
}

export function modelOptions(config: EngineConfig, list: LocalModelList): LocalModelOption[] {
  const current = currentLocalModelId(config, list);
  const available = new Set(list.availableIds);
  const regular = list.entries.filter((e) => !isCandidate(e) && (available.has(e.id) || e.id === current));
  const ordered = [...regular.filter((e) => isMakerModel(e.id)), ...regular.filter((e) => !isMakerModel(e.id))];
  const candidates = list.entries.filter(isCandidate);
  const configured = typeof config.enhancement_local_model === "string" && config.enhancement_local_model !== "" ? config.enhancement_local_model : null;
  const activeModel = list.activeId ?? configured ?? current;

  const options: LocalModelOption[] = ordered.map((e, i) => {
    const maker = isMakerModel(e.id);
    return {
      id: e.id,
      label: localModelDisplayName(e.id) ?? (e.label || e.id),
      badge: localModelBadge(e.id),
      disabled: !available.has(e.id),
      dividerBefore: i > 0 && !maker && isMakerModel(ordered[i - 1]!.id),
      candidate: false,
      maker,
      installed: list.installedIds.includes(e.id),
      marginal: gpuVerdictFor(config.enhancement_local_gpu_verdicts, e.id) === "marginal",
      hoverText: localModelHoverText(e.id),
      rowAction: e.downloadable !== false,
    };
  });
  candidates.forEach((e, i) => {
    const lines = [
      ...(i === 0 ? ["Development candidates"] : []),
      e.artifact_available === true ? "Artifact available" : "Artifact unavailable",
      ...(e.id === activeModel ? ["Active model"] : []),
    ];
    const description = [e.parameter_size, e.role, e.status].filter((p): p is string => typeof p === "string" && p !== "").join(" · ");
    options.push({
      id: e.id,
      label: e.label || e.experiment_id || e.id,
      description: description || undefined,
      disabled: !(e.artifact_available === true && e.selectable !== false),
      dividerBefore: i === 0 && ordered.length > 0,
      candidate: true,
      maker: false,
      installed: e.artifact_available === true,
      marginal: false,
      candidateLines: lines,
      rowAction: false,
    });
  });
  return options;
}

/** The dropdown stands in the card only with more than one model to choose. */
export const showsModelDropdown = (options: readonly LocalModelOption[]): boolean => options.filter((o) => !o.disabled).length > 1;

// ---- choosing a model ----

export type ChooseStep =
  | { kind: "none" }
  | { kind: "activate" }
  | { kind: "slow-model"; variant: "cached" | "fresh" }
  | { kind: "speed-check" }
  | { kind: "set" };

export function chooseModelStep(id: string, current: string, config: EngineConfig, list: LocalModelList, activating: boolean): ChooseStep {
  if (id === current) return { kind: "none" };
  const entry = list.entries.find((e) => e.id === id);
  if (isCandidate(entry)) {
    return entry!.artifact_available === true && entry!.selectable !== false && !activating ? { kind: "activate" } : { kind: "none" };
  }
  const verdict = gpuVerdictFor(config.enhancement_local_gpu_verdicts, id);
  if (isMakerModel(id) && verdict === "marginal") return { kind: "slow-model", variant: "cached" };
  if (isMakerModel(id) && verdict === "not_run") return { kind: "slow-model", variant: "fresh" };
  if (id === GEMMA_4 && verdict === "not_run") return { kind: "speed-check" };
  return { kind: "set" };
}

// ---- the checks before a download ----

/** The low-disk question, or null when the drive has room (or its room is unknown). */
export function lowDiskQuestion(reply: { free_mb?: unknown; required_mb?: unknown }): { freeGb: number; requiredGb: number } | null {
  const free = reply.free_mb;
  const required = reply.required_mb;
  if (typeof free !== "number" || !Number.isFinite(free) || free < 0) return null;
  if (typeof required !== "number" || !Number.isFinite(required) || free >= required) return null;
  return { freeGb: Math.round((free / 1024) * 10) / 10, requiredGb: required > 0 ? Math.ceil(required / 1024) : 3 };
}

/** The computer's memory in GB when it may be too little for the model, else null (unknown memory passes). */
export function lowMemoryGb(totalRamMb: number | null, entry: LocalModelEntry): number | null {
  const need = entry.min_system_ram_mb ?? entry.ram_mb;
  if (totalRamMb === null || !(need > 0) || totalRamMb >= need) return null;
  return Math.round((totalRamMb / 1024) * 10) / 10;
}

/** A candidate, or a model the tab may not download: the download flow does nothing. */
export const downloadable = (entry: LocalModelEntry): boolean => !isCandidate(entry) && entry.downloadable !== false;

// ---- the model server ----

export function localStatusFromLlama(status: Partial<LlamaStatus> | null | undefined): EnhancementStatus {
  const fields = {
    model: typeof status?.model === "string" ? status.model : null,
    port: typeof status?.port === "number" ? status.port : null,
    message: typeof status?.message === "string" ? status.message : null,
  };
  switch (status?.state) {
    case "ready":
      return { kind: "local-ready", ...fields };
    case "spawning":
    case "health_ok":
    case "warming":
      return { kind: "local-loading", ...fields };
    case "dormant":
    case "stopping":
      return { kind: "local-standby", ...fields };
    case "error":
      return { kind: "error", message: fields.message || "Local model error" };
    default:
      return { kind: "idle" };
  }
}
