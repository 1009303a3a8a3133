// The popup at "/popup/error": a plain placeholder in the popup frame until its view is built.
import { PopupShell } from "../../foundation/popup-frame";

export function ErrorPopup() {
  return (
    <PopupShell width={380}>
      <p data-view="popup-error" className="font-display text-lg text-slate">
        Error
      </p>
    </PopupShell>
  );
}
