// A configured speech model that is missing on disk: once set-up is done the
// root asks the engine's model inventory, and a model that is listed but not
// downloaded is surfaced for download.
import { useEffect } from "react";
import { getSttStatus } from "../../../foundation/api";
import { errorTypeName } from "../../../foundation/errors";

export function useMissingModelProbe(setupCompleted: boolean, surface: (artifactId: string) => void): void {
  useEffect(() => {
    if (!setupCompleted) return;
    let cancelled = false;
    getSttStatus().then(
      (inventory) => {
        if (cancelled) return;
        const id = inventory.configured_artifact_id;
        const artifact = Array.isArray(inventory.artifacts) ? inventory.artifacts.find((a) => a?.id === id) : undefined;
        if (typeof id === "string" && artifact && artifact.downloaded !== true) {
          console.warn(`[App] configured STT model missing on disk artifact=${id}; surfacing download`);
          surface(id);
        }
      },
      (err) => {
        if (!cancelled) console.error(`[App] stt status probe failed error_type=${errorTypeName(err)}`);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [setupCompleted, surface]);
}
