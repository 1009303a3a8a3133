// The log export's button: "Export logs", its busy text while the bundle is
// made, then the outcome for a moment.
import { SecondaryButton, Spinner, cn } from "../../../../ui";
import type { LogExportState } from "./use-log-export";

/** "Export logs", its busy text while running, then the outcome for a moment. */
export function ExportLogsButton({
  state,
  onClick,
  busyLabel,
  variant = "text",
}: {
  state: LogExportState;
  onClick: () => void;
  busyLabel: string;
  variant?: "text" | "button";
}) {
  const label =
    state === "exporting" ? busyLabel : state === "success" ? "Exported" : state === "error" ? "Couldn't export" : "Export logs";
  const outcome =
    state === "success" ? { color: "var(--color-mint)" } : state === "error" ? { color: "var(--color-rose)" } : undefined;
  if (variant === "button") {
    return (
      <SecondaryButton disabled={state === "exporting"} onClick={onClick} style={outcome} data-state={state}>
        {state === "exporting" && <Spinner />}
        {label}
      </SecondaryButton>
    );
  }
  return (
    <button
      type="button"
      aria-busy={state === "exporting" || undefined}
      data-state={state}
      onClick={onClick}
      style={outcome}
      className={cn(
        "rounded-md text-[13px] font-semibold text-frost-deep transition-colors hover:text-slate",
        state === "exporting" && "opacity-70",
      )}
    >
      {label}
    </button>
  );
}
