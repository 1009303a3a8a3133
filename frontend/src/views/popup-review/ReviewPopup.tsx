// The popup at "/popup/review": asks for a star rating or written feedback
// and records the outcome with the engine. Every show request rebuilds the
// content and its frame and reads the user's contact address again.
import { useEffect, useState } from "react";
import { listen } from "@appshell/event";
import { POPUP_REVIEW_INIT_EVENT, popupShowEvent } from "../../foundation/bus";
import { PopupShell } from "../../foundation/popup-frame";
import { dismissReview, getConfig, submitFeedback, submitReview } from "../../foundation/api";
import { ReviewContent } from "./ReviewContent";
import { flushFrontendLogs } from "../../foundation/log-capture";
import { currentWindow } from "../popup-shared/window";
import { initialStepOf, type ReviewInitialStep } from "../popup-shared/payloads";
import { contactEmailOf, type DismissReason } from "./review-rules";

export const REVIEW_POPUP_WIDTH = 400;

/**
 * The popup goes at once and the engine hears of the dismissal behind it, so
 * a slow engine never holds the popup on screen; the logs follow once the
 * dismissal is through, so they carry its line.
 */
async function dismissPopup(reason: DismissReason): Promise<void> {
  const sent = dismissReview(reason);
  await currentWindow()
    ?.hide()
    .catch(() => {});
  await sent;
  await flushFrontendLogs().catch(() => {});
}

export function ReviewPopup() {
  const [mountKey, setMountKey] = useState(0);
  const [initialStep, setInitialStep] = useState<ReviewInitialStep>("rating");
  const [customerEmail, setCustomerEmail] = useState("");

  useEffect(() => {
    let disposed = false;
    const offs: Array<() => void> = [];
    const keep = (off: () => void) => (disposed ? off() : offs.push(off));
    console.log("[ReviewPopup] mounted action=subscribe event=popup-review:show");
    listen(popupShowEvent("popup-review"), () => {
      console.log("[ReviewPopup] event received name=popup-review:show action=increment_mount_key");
      setMountKey((k) => k + 1);
    }).then(keep, () => {});
    listen<unknown>(POPUP_REVIEW_INIT_EVENT, (event) => {
      const step = initialStepOf(event.payload);
      console.log(`[ReviewPopup] init received initial_step=${step}`);
      setInitialStep(step);
    }).then(keep, () => {});
    return () => {
      console.log("[ReviewPopup] unmounting action=unsubscribe");
      disposed = true;
      for (const off of offs) off();
    };
  }, []);

  useEffect(() => {
    console.log(`[ReviewPopup] mount_key changed value=${mountKey}`);
    let current = true;
    getConfig().then(
      (config) => current && setCustomerEmail(contactEmailOf(config)),
      () => {}, // keep the address read before
    );
    return () => {
      current = false;
    };
  }, [mountKey]);

  return (
    <PopupShell key={mountKey} width={REVIEW_POPUP_WIDTH}>
      <ReviewContent
        initialStep={initialStep}
        customerEmail={customerEmail}
        onDismiss={(reason) => void dismissPopup(reason)}
        onSubmitReview={submitReview}
        onSubmitFeedback={submitFeedback}
      />
    </PopupShell>
  );
}
