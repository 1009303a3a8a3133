// Choice lists shared by several views.

export interface ChoiceOption<T> {
  label: string;
  value: T;
}

/** Idle lock delays of Lockdown Mode, in seconds (0 = never). */
export const IDLE_LOCK_OPTIONS: ReadonlyArray<ChoiceOption<number>> = Object.freeze([
  { label: "Never", value: 0 },
  { label: "5 min", value: 300 },
  { label: "10 min", value: 600 },
  { label: "15 min", value: 900 },
  { label: "30 min", value: 1800 },
  { label: "1 hour", value: 3600 },
]);

/** How long transcripts are kept, in days (0 = forever). */
export const TRANSCRIPT_RETENTION_OPTIONS: ReadonlyArray<ChoiceOption<number>> = Object.freeze([
  { label: "1 day", value: 1 },
  { label: "7 days", value: 7 },
  { label: "30 days", value: 30 },
  { label: "Forever", value: 0 },
]);
