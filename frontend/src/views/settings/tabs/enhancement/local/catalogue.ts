// The on-device cleanup models the window knows by id: their names, badges
// and hover texts. The Transcripts tab names models with the same table.
import type { Tone } from "../../../../../ui";

export const QUIRREL_1 = "quirrel-1";
export const QUIRREL_1_LITE = "quirrel-1-lite";
export const GEMMA_4 = "gemma4-e2b-instruct";

export const LOCAL_MODEL_DISPLAY_NAMES: Readonly<Record<string, string>> = Object.freeze({
  [QUIRREL_1]: "Quirrel-1",
  [QUIRREL_1_LITE]: "Quirrel-1",
  [GEMMA_4]: "Customizable",
});

export const LOCAL_MODEL_BADGES: Readonly<Record<string, { label: string; tone: Tone }>> = Object.freeze({
  [QUIRREL_1_LITE]: { label: "Lite", tone: "neutral" },
});

/** The maker's own fine-tuned cleanup models. */
export const MAKER_LOCAL_MODELS: readonly string[] = Object.freeze([QUIRREL_1, QUIRREL_1_LITE]);

export const LOCAL_MODEL_HOVER_TEXTS: Readonly<Record<string, string>> = Object.freeze({
  [QUIRREL_1]:
    "Made by Talvenquirrel just for dictation cleanup. Fixes what you said without rewriting it. The best pick for most computers. About 700 MB, runs entirely on your machine.",
  [QUIRREL_1_LITE]:
    "A lighter version of Quirrel-1 for slower computers. Same cleanup, a little less polish. About 220 MB, runs entirely on your machine.",
  [GEMMA_4]:
    "Powered by Gemma 4, a general model from Google. You can rewrite its cleanup instructions in Profiles. The biggest option, best on faster computers. About 2.9 GB, runs entirely on your machine.",
});

/** The hover text of the maker's mark in front of its models. */
export const MAKER_MARK_HOVER_TEXT = "Our Quirrel-1 model, made for dictation cleanup. Runs on your machine.";

const own = <T>(table: Readonly<Record<string, T>>, id: string): T | undefined => (Object.hasOwn(table, id) ? table[id] : undefined);

export const localModelDisplayName = (id: string): string | undefined => own(LOCAL_MODEL_DISPLAY_NAMES, id);
export const localModelBadge = (id: string) => own(LOCAL_MODEL_BADGES, id);
export const localModelHoverText = (id: string): string | undefined => own(LOCAL_MODEL_HOVER_TEXTS, id);
export const isMakerModel = (id: string): boolean => MAKER_LOCAL_MODELS.includes(id);

/** The display name (or the id), then the badge when there is one: "Quirrel-1 Lite". */
export function localModelOptionLabel(id: string): string {
  const name = localModelDisplayName(id) ?? id;
  const badge = localModelBadge(id);
  return badge ? `${name} ${badge.label}` : name;
}

/** "about 2.9 GB" from 1,024 MB up (one decimal), else "about 700 MB". */
export function formatDownloadSize(mb: number): string {
  const n = Number.isFinite(mb) ? mb : 0;
  if (n >= 1024) return `about ${(n / 1024).toFixed(1)} GB`;
  return `about ${Math.round(n)} MB`;
}
