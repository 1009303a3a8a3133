// The profile editor's cleanup block: the trained mode of a fixed-style
// model, or the prompt (a built-in style, or the person's own text started
// from a template), and under it the prompt tester, which runs a sample
// through the current connection with the prompt as it stands in the editor,
// saved or not. The sample and the output are kept nowhere and never logged.
import { useEffect, useId, useRef, useState } from "react";
import { AnimatePresence, motion } from "motion/react";
import { getBuiltinPrompt, previewEnhancement } from "../../../../../foundation/api";
import { errorTypeName } from "../../../../../foundation/errors";
import { ChevronRightIcon, SelectDropdown, Tooltip, VISIBLE_EDGE, cn, useKitTransition, usePrefersReducedMotion } from "../../../../../ui";
import { consentErrorMessage } from "../../../consent-errors";
import { LockIcon } from "../../../lockdown/parts";
import { FIELD_CLASSES, LINK_BUTTON_CLASSES } from "../connection/ApiKeyField";
import {
  BLOCKING_TEST_ERRORS,
  CUSTOM_MODE_TEXT,
  FIXED_PROMPT_HINT,
  NOT_CONFIGURED_TEXT,
  PROMPT_TEMPLATES,
  REPLACE_PROMPT_QUESTION,
  TESTER_GATE_MESSAGES,
  TEST_FAILED_TEXT,
  TRAINED_MODE_OPTIONS,
  type CleanupSection as Section,
  type TesterGate,
} from "./prompt-model";
import type { TrainedMode } from "./profiles-model";

const HEADING = "text-[11px] font-semibold tracking-[0.06em] text-steel uppercase";

export interface CleanupSectionProps {
  section: Section;
  profileName: string;
  prompt: string;
  onPromptChange: (prompt: string) => void;
  onPromptLeave: () => void;
  onModeChange: (mode: TrainedMode) => void;
  /** The system's confirmation ("Replace the current prompt?"). */
  confirm?: (question: string) => boolean;
}

export function CleanupSection({ section, profileName, prompt, onPromptChange, onPromptLeave, onModeChange, confirm = (q) => window.confirm(q) }: CleanupSectionProps) {
  const areaId = useId();
  const modeOptions = TRAINED_MODE_OPTIONS.map((o) => ({ value: o.value, label: o.label }));

  const chooseTemplate = async (template: string) => {
    if (prompt.trim() !== "" && !confirm(REPLACE_PROMPT_QUESTION)) return;
    if (template === "blank") {
      onPromptChange("");
      return;
    }
    try {
      const reply = await getBuiltinPrompt(template);
      if (typeof reply?.prompt === "string") onPromptChange(reply.prompt);
    } catch (error) {
      console.warn(`[Enhancement] template prefill failed error_type=${errorTypeName(error)}`);
    }
  };

  if (section.kind === "mode-fixed" || section.kind === "mode-unsupported" || section.kind === "mode-choice") {
    return (
      <div data-slot="cleanup-section" data-kind={section.kind}>
        <div className="flex items-center gap-1.5">
          <h3 className={HEADING}>Cleanup mode</h3>
          <Tooltip content={FIXED_PROMPT_HINT} side="auto" width={260}>
            <button type="button" aria-label="Why can't I edit the prompt?" className="inline-flex size-5 items-center justify-center rounded-full text-steel hover:text-slate">
              <svg width={13} height={13} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" aria-hidden="true">
                <circle cx="12" cy="12" r="8.5" />
                <path d="M12 11v5M12 8h.01" />
              </svg>
            </button>
          </Tooltip>
        </div>
        {section.kind === "mode-fixed" && (
          <div className="mt-2 space-y-2">
            <SelectDropdown value={section.mode} options={modeOptions} onChange={() => undefined} ariaLabel="Cleanup mode" disabled triggerClassName="w-[160px]" triggerBorderColor={VISIBLE_EDGE} />
            <p className="text-[12px] leading-snug text-steel">{section.text}</p>
          </div>
        )}
        {section.kind === "mode-unsupported" && <p className="mt-2 text-[12px] leading-snug text-steel">{section.text}</p>}
        {section.kind === "mode-choice" && (
          <div className="mt-2 space-y-2">
            <SelectDropdown
              value={section.value}
              options={modeOptions.filter((o) => section.modes.includes(o.value))}
              onChange={onModeChange}
              ariaLabel="Cleanup mode"
              triggerClassName="w-[160px]"
              triggerBorderColor={VISIBLE_EDGE}
            />
            <p className="text-[12px] leading-snug text-steel">{CUSTOM_MODE_TEXT}</p>
          </div>
        )}
      </div>
    );
  }

  return (
    <div data-slot="cleanup-section" data-kind={section.kind}>
      <div className="flex items-center justify-between gap-3">
        <h3 className={HEADING}>
          <label htmlFor={section.kind === "prompt-custom" ? areaId : undefined}>Cleanup prompt</label>
        </h3>
        {section.kind === "prompt-builtin" ? (
          <span className="inline-flex items-center gap-1 text-[11.5px] font-semibold text-steel">
            <LockIcon size={12} />
            Built-in
          </span>
        ) : (
          <SelectDropdown<string | null>
            value={null}
            placeholder="Template"
            options={PROMPT_TEMPLATES.map((t) => ({ value: t.value, label: t.label }))}
            onChange={(v) => {
              if (v) void chooseTemplate(v);
            }}
            ariaLabel="Template"
            triggerClassName="w-[130px]"
            triggerBorderColor={VISIBLE_EDGE}
          />
        )}
      </div>
      {section.kind === "prompt-builtin" ? (
        <p className="mt-2 text-[12px] leading-snug text-steel">{section.text}</p>
      ) : (
        <textarea
          id={areaId}
          rows={4}
          value={prompt}
          aria-label={`${profileName} cleanup prompt`}
          spellCheck={false}
          onChange={(e) => onPromptChange(e.target.value)}
          onBlur={onPromptLeave}
          className={cn(FIELD_CLASSES, "mt-2 resize-y leading-relaxed")}
        />
      )}
    </div>
  );
}

// ---- the prompt tester ----

export interface PromptTesterProps {
  /** The editor's prompt as it stands, saved or not. */
  systemPrompt: string;
  profileId: string | null;
  gate: TesterGate;
  compact?: boolean;
}

export function PromptTester({ systemPrompt, profileId, gate, compact = true }: PromptTesterProps) {
  const bodyId = useId();
  const reduced = usePrefersReducedMotion();
  const expand = useKitTransition({ type: "spring", stiffness: 400, damping: 30 });
  const [open, setOpen] = useState(false);
  const [sample, setSample] = useState("");
  const [running, setRunning] = useState(false);
  const [blocked, setBlocked] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [output, setOutput] = useState<string | null>(null);
  // Set again on every mount: development mounts a component twice, and a
  // tester left for dead would never show its answer.
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // A change of the connection's state lifts a block and clears the error.
  useEffect(() => {
    setBlocked(false);
    setError(null);
  }, [gate]);

  const canRun = gate === "ready" && sample.trim() !== "" && !running && !blocked;
  const run = async () => {
    if (!canRun) return;
    setRunning(true);
    setError(null);
    setOutput(null);
    try {
      const text = await previewEnhancement(sample, systemPrompt, profileId);
      if (live.current) setOutput(text);
    } catch (err) {
      if (!live.current) return;
      const code = (err as { errorCode?: unknown } | null)?.errorCode;
      if (typeof code === "string" && BLOCKING_TEST_ERRORS.includes(code)) setBlocked(true);
      setError(code === "not_configured" ? NOT_CONFIGURED_TEXT : consentErrorMessage(err, TEST_FAILED_TEXT));
    } finally {
      if (live.current) setRunning(false);
    }
  };

  const gateMessage = TESTER_GATE_MESSAGES[gate];
  return (
    <div data-slot="prompt-tester" data-gate={gate} className={compact ? "mt-3" : "mt-4"}>
      <button
        type="button"
        aria-expanded={open}
        aria-controls={bodyId}
        onClick={() => setOpen((o) => !o)}
        className={cn(LINK_BUTTON_CLASSES, "inline-flex items-center gap-1")}
      >
        <motion.span aria-hidden="true" className="inline-flex" initial={false} animate={{ rotate: open ? 90 : 0 }} transition={expand}>
          <ChevronRightIcon />
        </motion.span>
        Try it
      </button>
      <AnimatePresence initial={false}>
        {open && (
          <motion.div
            id={bodyId}
            key="body"
            className="overflow-hidden"
            initial={reduced ? false : { height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={reduced ? { opacity: 0 } : { height: 0, opacity: 0 }}
            transition={reduced ? { duration: 0 } : expand}
          >
            <div className="space-y-2 pt-2">
              <p className="text-[12px] text-steel">Sends your sample and these instructions to the selected connection.</p>
              <div className="flex items-center gap-2">
                <input
                  type="text"
                  value={sample}
                  placeholder="Try a sample..."
                  aria-label="Sample input"
                  autoComplete="off"
                  onChange={(e) => setSample(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") {
                      e.preventDefault();
                      void run();
                    }
                  }}
                  className={cn(FIELD_CLASSES, "min-w-0 flex-1")}
                />
                <button
                  type="button"
                  aria-label="Run prompt test"
                  disabled={!canRun}
                  onClick={() => void run()}
                  className="shrink-0 rounded-(--radius-input) bg-(image:--accent-fill) px-3.5 py-2 text-[12.5px] font-semibold text-white transition-opacity disabled:cursor-not-allowed disabled:opacity-45"
                >
                  {running ? "Running…" : "Run"}
                </button>
              </div>
              {gateMessage && <p className="text-[12px] text-steel">{gateMessage}</p>}
              <div role="alert" className="text-[12px] font-medium text-rose empty:hidden">
                {error}
              </div>
              {output !== null && error === null && (
                <div
                  data-slot="prompt-test-output"
                  className="rounded-(--radius-input) border border-[color-mix(in_srgb,var(--color-steel)_22%,transparent)] bg-(--surface-control) px-3 py-2 text-[12.5px] leading-relaxed whitespace-pre-wrap text-slate"
                >
                  {output}
                </div>
              )}
            </div>
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}
