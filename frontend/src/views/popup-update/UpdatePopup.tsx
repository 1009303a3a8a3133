// The popup at "/popup/update": a plain placeholder in the popup frame until its view is built.
import { PopupShell } from "../../foundation/popup-frame";

export function UpdatePopup() {
  return (
    <PopupShell width={380}>
      <p data-view="popup-update" className="font-display text-lg text-slate">
        Update
      </p>
    </PopupShell>
  );
}
