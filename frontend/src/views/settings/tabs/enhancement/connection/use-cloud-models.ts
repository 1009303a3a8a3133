// The models the engine lists for Gemini, OpenAI or Anthropic, asked again
// whenever the provider shown changes to one of them; a list for a provider
// no longer shown is dropped.
import { useEffect, useState } from "react";
import { getEnhancementModels, type EnhancementModel } from "../../../../../foundation/api";
import { errorTypeName } from "../../../../../foundation/errors";
import { CLOUD_MODEL_PROVIDERS } from "../providers";

export interface CloudModels {
  /** The provider the list is for ("" while none is loaded). */
  provider: string;
  models: EnhancementModel[];
}

const EMPTY: CloudModels = { provider: "", models: [] };

function validModels(reply: unknown): EnhancementModel[] {
  const bundled = (reply as { bundled?: unknown } | null)?.bundled;
  if (!Array.isArray(bundled)) return [];
  return bundled.filter(
    (m): m is EnhancementModel =>
      typeof m === "object" && m !== null && typeof (m as EnhancementModel).id === "string" && typeof (m as EnhancementModel).label === "string",
  );
}

export function useCloudModels(provider: string, fetchModels = getEnhancementModels): CloudModels {
  const [list, setList] = useState<CloudModels>(EMPTY);
  useEffect(() => {
    if (!CLOUD_MODEL_PROVIDERS.includes(provider)) {
      setList(EMPTY);
      return;
    }
    let live = true;
    setList(EMPTY);
    fetchModels(provider).then(
      (reply) => {
        if (live) setList({ provider, models: validModels(reply) });
      },
      (error: unknown) => {
        console.warn(`[Enhancement] provider model fetch failed error_type=${errorTypeName(error)}`);
        if (live) setList({ provider, models: [] });
      },
    );
    return () => {
      live = false;
    };
  }, [provider, fetchModels]);
  return list;
}
