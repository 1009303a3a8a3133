// Asks whether to keep the current speech model when the chosen dictation
// language does not suit it, or suits another model better.
import { ModalDialog, PrimaryButton, SecondaryButton } from "../../../ui";
import { modelSwitchTexts, type ModelSwitchVariant } from "../speech/routing";

export interface ModelSwitchDialogProps {
  open: boolean;
  variant: ModelSwitchVariant;
  currentModelName: string;
  recommendedModelName: string;
  targetLanguageName: string;
  onKeepCurrentModel: () => void;
  onSwitchToRecommended: () => void;
  onDismiss: () => void;
}

const HEADING_ID = "multilingual-language-switch-heading";
const TEXT_ID = "multilingual-language-switch-description";

export function ModelSwitchDialog(props: ModelSwitchDialogProps) {
  const { open, variant, currentModelName, recommendedModelName, targetLanguageName } = props;
  const texts = modelSwitchTexts(variant, currentModelName, recommendedModelName, targetLanguageName);
  // "Keep current language" dismisses; "Keep <model>" keeps the model for the new language.
  const onFirst = variant === "incompatible" ? props.onDismiss : props.onKeepCurrentModel;
  return (
    <ModalDialog
      open={open}
      onDismiss={props.onDismiss}
      labelledBy={HEADING_ID}
      describedBy={TEXT_ID}
      width={420}
      backdrop="strong"
      initialFocus={() =>
        document.querySelector<HTMLElement>("[data-model-switch-first]") ??
        document.querySelector<HTMLElement>('[data-testid="model-switch-dialog"]') ??
        null
      }
      testId="model-switch-dialog"
    >
      <h2 id={HEADING_ID} className="font-display text-[19px] font-semibold tracking-tight text-slate">
        {texts.heading}
      </h2>
      <p id={TEXT_ID} className="mt-2.5 text-[13.5px] leading-relaxed text-steel">
        {texts.text}
      </p>
      <div className="mt-6 flex flex-wrap justify-end gap-2.5">
        <SecondaryButton data-model-switch-first="" onClick={onFirst}>
          {texts.first}
        </SecondaryButton>
        <PrimaryButton onClick={props.onSwitchToRecommended}>{texts.second}</PrimaryButton>
      </div>
    </ModalDialog>
  );
}
