// Placeholder until the privacy review of a provider connection is built.
import { PlaceholderDialog } from "../placeholders";

export interface ByokConsentDialogProps {
  provider: string;
  onCancel: () => void;
}

export function ByokConsentDialog({ provider, onCancel }: ByokConsentDialogProps) {
  return (
    <PlaceholderDialog title="Privacy review" actions={[{ label: "Cancel", onClick: onCancel }]} onEscape={onCancel}>
      The privacy notice for connecting {provider} will stand here.
    </PlaceholderDialog>
  );
}
