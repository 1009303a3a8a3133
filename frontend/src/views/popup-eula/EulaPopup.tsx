// The popup at "/popup/eula": a plain placeholder in the popup frame until its view is built.
import { PopupShell } from "../../foundation/popup-frame";

export function EulaPopup() {
  return (
    <PopupShell width={560}>
      <p data-view="popup-eula" className="font-display text-lg text-slate">
        Licence agreement
      </p>
    </PopupShell>
  );
}
