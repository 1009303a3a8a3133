// Placeholder until the download progress dialog is built: it names the
// download and lets the user cancel it, but neither starts it nor shows its
// progress.
import type { SubscribeMessages } from "../../../foundation/socket";
import { PlaceholderDialog } from "../placeholders";

export interface DownloadProgressDialogProps {
  title: string;
  subtitle: string;
  subscribe: SubscribeMessages;
  onComplete: () => void;
  onCancel: () => void;
  startFn?: () => Promise<void>;
  cancelFn?: () => Promise<unknown>;
}

export function DownloadProgressDialog({ title, subtitle, onCancel }: DownloadProgressDialogProps) {
  return (
    <PlaceholderDialog title={title} actions={[{ label: "Cancel", onClick: onCancel }]}>
      {subtitle} The download and its progress will show here.
    </PlaceholderDialog>
  );
}
