// The popup at "/popup/review": a plain placeholder in the popup frame until its view is built.
import { PopupShell } from "../../foundation/popup-frame";

export function ReviewPopup() {
  return (
    <PopupShell width={400}>
      <p data-view="popup-review" className="font-display text-lg text-slate">
        Review
      </p>
    </PopupShell>
  );
}
