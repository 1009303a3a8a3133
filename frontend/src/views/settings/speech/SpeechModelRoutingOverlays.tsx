// The dialogs of the speech-model routing, as the window root lays them over
// its layout: the language picker, the model switch question and the model
// download dialog.
import { useRef } from "react";
import type { SubscribeMessages } from "../../../foundation/socket";
import { LanguagePicker } from "../dialogs/LanguagePicker";
import { ModelDownloadDialog } from "../dialogs/ModelDownloadDialog";
import { ModelSwitchDialog } from "../dialogs/ModelSwitchDialog";
import type { ModelDownloadDialogModel, ModelSwitchDialogModel, SpeechModelRouting } from "./use-speech-model-routing";

export interface SpeechModelRoutingOverlaysProps {
  routing: SpeechModelRouting;
  subscribe: SubscribeMessages;
  /** The current dictation language. */
  language: unknown;
  languagePickerOpen: boolean;
  onLanguagePickerClose: () => void;
}

/** The last non-null value, so a dialog keeps its content while it animates out. */
function useLastShown<T>(value: T | null): T | null {
  const last = useRef<T | null>(value);
  if (value !== null) last.current = value;
  return last.current;
}

export function SpeechModelRoutingOverlays({
  routing,
  subscribe,
  language,
  languagePickerOpen,
  onLanguagePickerClose,
}: SpeechModelRoutingOverlaysProps) {
  const question = useLastShown<ModelSwitchDialogModel>(routing.modelSwitch);
  const download = useLastShown<ModelDownloadDialogModel>(routing.modelDownload);
  return (
    <>
      <LanguagePicker
        open={languagePickerOpen}
        selectedCode={typeof language === "string" ? language : "en"}
        onSelect={(code) => {
          onLanguagePickerClose();
          routing.onLanguagePicked(code);
        }}
        onClose={onLanguagePickerClose}
      />
      {question && <ModelSwitchDialog open={routing.modelSwitch !== null} {...question} />}
      {download && (
        <ModelDownloadDialog
          open={routing.modelDownload !== null}
          targetBackend={download.targetBackend}
          subscribe={subscribe}
          onConfirm={download.onConfirm}
          onComplete={download.onComplete}
          onCancel={download.onCancel}
          onCancelDownload={download.onCancelDownload}
          mapFailure={download.mapFailure}
        />
      )}
    </>
  );
}
