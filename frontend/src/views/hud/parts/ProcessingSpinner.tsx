// The processing spinner: a quarter arc turning over a faint ring; under
// reduced motion it pulses instead.
export function ProcessingSpinner({ reducedMotion }: { reducedMotion: boolean }) {
  return (
    <svg
      data-testid="dictation-processing-spinner"
      aria-hidden="true"
      width={18}
      height={18}
      viewBox="0 0 18 18"
      fill="none"
      style={{ animation: reducedMotion ? "tq-pulse 1.2s ease-in-out infinite" : "tq-spin 0.9s linear infinite", flexShrink: 0 }}
    >
      <circle cx="9" cy="9" r="7.25" stroke="var(--color-steel)" strokeOpacity={0.28} strokeWidth={1.5} />
      <path d="M9 1.75A7.25 7.25 0 0 1 16.25 9" stroke="var(--frost-muted)" strokeWidth={1.5} strokeLinecap="round" />
    </svg>
  );
}
