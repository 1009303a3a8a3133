// The rules of the Lockdown set-up wizard that need no screen: where an
// opening starts, when the password may be submitted and when set-up may
// finish.
import { MIN_LOCKDOWN_PASSWORD_LENGTH } from "./texts";

/** Where the Home tab asks the wizard to start. */
export type LockdownSetupStep = "ack" | "transcripts";
export type WizardStep = "ack" | "transcripts" | "password" | "recovery" | "done";
export type HistoryChoice = "keep" | "dont-save";

export interface WizardOpeningInput {
  ackAccepted?: boolean;
  initialStep?: LockdownSetupStep;
  currentSaveAudio?: boolean | null;
  currentTranscriptRetentionDays?: number | null;
}

export interface WizardOpening {
  step: WizardStep;
  ackChecked: boolean;
  highlighted: HistoryChoice | null;
  saveAudio: boolean;
  retentionDays: number;
}

export const DEFAULT_RETENTION_DAYS = 7;

/**
 * The state of each opening: an acknowledged scope skips "ack" (whatever the
 * initial step), "transcripts" as the initial step highlights "keep", and
 * only an absent setting takes its default (false and 0 are choices).
 */
export function wizardOpening(input: WizardOpeningInput): WizardOpening {
  const ack = input.ackAccepted === true;
  return {
    step: ack ? "transcripts" : "ack",
    ackChecked: ack,
    highlighted: input.initialStep === "transcripts" ? "keep" : null,
    saveAudio: typeof input.currentSaveAudio === "boolean" ? input.currentSaveAudio : true,
    retentionDays:
      typeof input.currentTranscriptRetentionDays === "number" && Number.isFinite(input.currentTranscriptRetentionDays)
        ? input.currentTranscriptRetentionDays
        : DEFAULT_RETENTION_DAYS,
  };
}

/**
 * The password may be submitted: long enough (in UTF-16 code units, as the
 * field counts), equal to its confirmation, and nothing running. Passwords
 * are taken exactly as typed: blanks count.
 */
export function passwordReady(password: string, confirmation: string, working: boolean): boolean {
  return !working && password.length >= MIN_LOCKDOWN_PASSWORD_LENGTH && password === confirmation;
}

/**
 * Set-up may finish once the code was really kept somewhere (a confirmed
 * copy, a print or a written file) and the person ticked that they saved it.
 * With no code to keep, the tick alone is enough.
 */
export function canFinishSetup(code: string, codeSaved: boolean, confirmed: boolean): boolean {
  return confirmed && (codeSaved || code === "");
}
