// Stands in for the speech-model routing (useSpeechModelRouting in
// ../speech/) until the root is wired to it: nothing is ever in flight, and a
// change of the language, the selection mode or the speech engine is saved as
// a plain settings change.
import { useCallback, useMemo } from "react";
import type { EngineConfig } from "../../../foundation/api";
import type { SocketMessage } from "../../../foundation/socket";

export interface RootSpeechRouting {
  /** A routing download or switch is running. */
  downloadInFlight: boolean;
  /** The model being switched to, or none. */
  switchingToModel: string | null;
  /** Raised whenever the model inventory may have changed. */
  sttInventoryRevision: number;
  onSelectionModeChange(mode: string): void;
  onSttBackendChange(backend: string): void;
  /** The language picker's choice. */
  onLanguageSelect(code: string): void;
  /** A speech-model download ended ("download.complete", "download.error", "download.cancelled" without kind). */
  onDownloadEnd(message: SocketMessage): void;
}

export function useSpeechRoutingPlaceholder(onConfigChange: (patch: EngineConfig) => void): RootSpeechRouting {
  const onSelectionModeChange = useCallback(
    (mode: string) => onConfigChange({ stt_model_selection_mode: mode }),
    [onConfigChange],
  );
  const onSttBackendChange = useCallback((backend: string) => onConfigChange({ stt_backend: backend }), [onConfigChange]);
  const onLanguageSelect = useCallback((code: string) => onConfigChange({ language: code }), [onConfigChange]);
  return useMemo(
    () => ({
      downloadInFlight: false,
      switchingToModel: null,
      sttInventoryRevision: 0,
      onSelectionModeChange,
      onSttBackendChange,
      onLanguageSelect,
      onDownloadEnd: () => undefined,
    }),
    [onSelectionModeChange, onSttBackendChange, onLanguageSelect],
  );
}
