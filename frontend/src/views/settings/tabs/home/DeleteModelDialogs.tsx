// The two confirmations of the Home tab that remove speech models from the
// device: one model, or every unused one.
import { ModalDialog, SecondaryButton, formatByteSize } from "../../../../ui";

interface CommonProps {
  open: boolean;
  busy: boolean;
  onKeep: () => void;
  onDelete: () => void;
}

const HEADING = "font-display text-[19px] font-semibold tracking-tight text-slate";
const TEXT = "mt-2.5 text-[13.5px] leading-relaxed text-steel";

export function DeleteSpeechModelDialog({ open, busy, name, onKeep, onDelete }: CommonProps & { name: string }) {
  return (
    <ModalDialog
      open={open}
      onDismiss={onKeep}
      dismissible={!busy}
      labelledBy="delete-speech-model-heading"
      describedBy="delete-speech-model-text"
      initialFocus={() => document.querySelector<HTMLElement>("[data-keep-model]")}
      testId="delete-speech-model-dialog"
    >
      <h2 id="delete-speech-model-heading" className={HEADING}>{`Delete ${name}?`}</h2>
      <p id="delete-speech-model-text" className={TEXT}>
        This deletes the downloaded model from this device. You can download it again anytime.
      </p>
      <div className="mt-6 flex justify-end gap-2.5">
        <SecondaryButton data-keep-model="" disabled={busy} onClick={onKeep}>
          Keep model
        </SecondaryButton>
        <SecondaryButton variant="destructive" disabled={busy} onClick={onDelete}>
          Delete model
        </SecondaryButton>
      </div>
    </ModalDialog>
  );
}

export function DeleteUnusedModelsDialog({
  open,
  busy,
  unusedBytes,
  names,
  onKeep,
  onDelete,
}: CommonProps & { unusedBytes: number; names: string[] }) {
  return (
    <ModalDialog
      open={open}
      onDismiss={onKeep}
      dismissible={!busy}
      labelledBy="delete-unused-models-heading"
      describedBy="delete-unused-models-text"
      initialFocus={() => document.querySelector<HTMLElement>("[data-keep-models]")}
      testId="delete-unused-models-dialog"
    >
      <h2 id="delete-unused-models-heading" className={HEADING}>
        Delete unused models?
      </h2>
      <p id="delete-unused-models-text" className={TEXT}>
        {`This deletes these unused models and frees ${formatByteSize(unusedBytes)}:`}
      </p>
      <ul className="mt-2 space-y-0.5 text-[13.5px] font-medium text-slate">
        {names.map((n) => (
          <li key={n}>{n}</li>
        ))}
      </ul>
      <div className="mt-6 flex justify-end gap-2.5">
        <SecondaryButton data-keep-models="" disabled={busy} onClick={onKeep}>
          Keep models
        </SecondaryButton>
        <SecondaryButton variant="destructive" disabled={busy} onClick={onDelete}>
          Delete unused models
        </SecondaryButton>
      </div>
    </ModalDialog>
  );
}
