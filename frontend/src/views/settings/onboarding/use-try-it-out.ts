// The test step's state: whether the model it waits for is loaded (with the
// download's progress until then), the text of the test dictations with the
// indicator, and the engine's insertion held back while the step is shown.
import { useEffect, useRef, useState } from "react";
import { getSttStatus } from "../../../foundation/api";
import { errorTypeName } from "../../../foundation/errors";
import { DOWNLOAD_MESSAGE_TYPES, readDownloadMessage } from "../../../foundation/messages/downloads";
import type { SendMessage, SubscribeMessages } from "../../../foundation/socket";
import { appendResult, isBlank } from "./onboarding-model";

/** "got_it" turns back into "ready" this long after the last result. */
export const GOT_IT_MS = 1200;
/** A download that finished during the step shows its end this long before the test card. */
export const TEST_CARD_DELAY_MS = 400;

export type TestIndicator = "ready" | "listening" | "got_it";

/** Messages after which the step reads again whether its model is loaded. */
const RECHECK_TYPES = new Set(["model.loaded", "model.load_failed", "download.error", "download.cancelled", "download.complete"]);
/** What the download card listens to. */
const TARGET_MESSAGE_TYPES: readonly string[] = [...new Set([...DOWNLOAD_MESSAGE_TYPES, ...RECHECK_TYPES])];
/** What the test card listens to. */
const TEST_MESSAGE_TYPES: readonly string[] = ["state.recording", "transcription.result"];

export interface TargetModelState {
  /** Null until the first read has answered. */
  loaded: boolean | null;
  /** 0 to 1. */
  progress: number;
  /** "download.complete" arrived during the step. */
  finished: boolean;
  /** The test card stands in place of the download card. */
  showTest: boolean;
}

/** Whether the model `targetModelId` is loaded, read on entry and after every download or load outcome. */
export function useTargetModel(subscribe: SubscribeMessages, targetModelId: string): TargetModelState {
  const [loaded, setLoaded] = useState<boolean | null>(null);
  const [progress, setProgress] = useState(0);
  const [finished, setFinished] = useState(false);
  const target = useRef(targetModelId);
  target.current = targetModelId;

  useEffect(() => {
    let live = true;
    let reads = 0;
    const read = () => {
      const mine = ++reads;
      getSttStatus().then(
        (status) => {
          if (live && mine === reads) setLoaded(status?.loaded_artifact_id === target.current);
        },
        (err) => {
          if (!live || mine !== reads) return;
          console.error(`[StepTest] getSttStatus failed error_type=${errorTypeName(err)}`);
          setLoaded(false);
        },
      );
    };
    read();
    const unsubscribe = subscribe((message) => {
      const download = readDownloadMessage(message);
      if (download?.type === "download.progress" && download.total > 0) setProgress(download.downloaded / download.total);
      if (message.type === "download.complete") {
        setProgress(1);
        setFinished(true);
      }
      if (RECHECK_TYPES.has(message.type)) read();
    }, TARGET_MESSAGE_TYPES);
    return () => {
      live = false;
      unsubscribe();
    };
  }, [subscribe, targetModelId]);

  // A model loaded on entry shows the test card straight away; one whose
  // download finished during the step lets its end be seen first.
  const [delayPassed, setDelayPassed] = useState(false);
  useEffect(() => {
    setDelayPassed(false);
    if (loaded !== true || !finished) return;
    const timer = setTimeout(() => setDelayPassed(true), TEST_CARD_DELAY_MS);
    return () => clearTimeout(timer);
  }, [loaded, finished]);
  const showTest = loaded === true && (!finished || delayPassed);

  return { loaded, progress, finished, showTest };
}

export interface TestDictation {
  text: string;
  setText: (text: string) => void;
  indicator: TestIndicator;
  /** A result arrived (Finish may be pressed). */
  hasRecorded: boolean;
}

/** The test dictations of a loaded model: their text joins the box, the indicator follows. */
export function useTestDictation(subscribe: SubscribeMessages, loaded: boolean): TestDictation {
  const [text, setText] = useState("");
  const [indicator, setIndicator] = useState<TestIndicator>("ready");
  const [hasRecorded, setHasRecorded] = useState(false);
  const isLoaded = useRef(loaded);
  isLoaded.current = loaded;

  useEffect(() => {
    let back: ReturnType<typeof setTimeout> | undefined;
    const unsubscribe = subscribe((message) => {
      if (!isLoaded.current) return;
      if (message.type === "state.recording" && message.recording === true) {
        clearTimeout(back);
        setIndicator("listening");
      } else if (message.type === "transcription.result" && !isBlank(message.text)) {
        const result = message.text as string;
        setText((box) => appendResult(box, result));
        setIndicator("got_it");
        setHasRecorded(true);
        clearTimeout(back);
        back = setTimeout(() => setIndicator("ready"), GOT_IT_MS);
      }
    }, TEST_MESSAGE_TYPES);
    return () => {
      clearTimeout(back);
      unsubscribe();
    };
  }, [subscribe]);

  return { text, setText, indicator, hasRecorded };
}

/** Whether the page is shown (not hidden behind a closed window, nor being left). */
function usePageShown(): boolean {
  const [shown, setShown] = useState(() => typeof document === "undefined" || document.visibilityState !== "hidden");
  useEffect(() => {
    const update = () => setShown(document.visibilityState !== "hidden");
    const leave = () => setShown(false);
    document.addEventListener("visibilitychange", update);
    window.addEventListener("pagehide", leave);
    window.addEventListener("pageshow", update);
    return () => {
      document.removeEventListener("visibilitychange", update);
      window.removeEventListener("pagehide", leave);
      window.removeEventListener("pageshow", update);
    };
  }, []);
  return shown;
}

/**
 * Asks the engine to hand dictated text to this window instead of inserting
 * it, for as long as `wanted` holds, the page is shown and the socket is up:
 * closing the window (it only hides) or leaving the step gives insertion
 * back, and a new connection asks again.
 */
export function useInsertionSuppressed(send: SendMessage, connected: boolean, wanted: boolean): void {
  const shown = usePageShown();
  const sendRef = useRef(send);
  sendRef.current = send;
  const on = wanted && shown && connected;
  useEffect(() => {
    if (!on) return;
    sendRef.current({ type: "inject.suppress", suppressed: true });
    return () => {
      sendRef.current({ type: "inject.suppress", suppressed: false });
    };
  }, [on]);
}
