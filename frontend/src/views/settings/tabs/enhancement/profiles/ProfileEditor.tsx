// The editor of one profile, or of a new one not yet created: its icon,
// name, default flag, rules, cleanup instructions with the prompt tester,
// input style, signature (the e-mail profile), hotkey, and deletion. An
// existing profile is saved change by change; a new one only by "Create".
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import type { EngineConfig } from "../../../../../foundation/api";
import type { SendMessage, SubscribeMessages } from "../../../../../foundation/socket";
import { ProfileMark } from "../../../../../overlay/profile-mark";
import {
  CrossIcon,
  LIGHT_THEME_CONTROLS,
  ModalDialog,
  PrimaryButton,
  QuietButton,
  SegmentedControl,
  ShortcutRecorder,
  cn,
  useFocusAfterRemoval,
} from "../../../../../ui";
import type { ConfigChange } from "../../../tab-props";
import { FIELD_CLASSES, LINK_BUTTON_CLASSES } from "../connection/ApiKeyField";
import { CleanupSection, PromptTester } from "./CleanupSection";
import { ProfileIconPicker, RuleChip } from "./ProfileIcons";
import {
  defaultProfileId,
  deleteProfilePatch,
  globalInputStyle,
  hotkeyPatch,
  isBuiltinProfile,
  readMap,
  removeRulePatch,
  updateProfilePatch,
  type InputStyle,
  type ProfileDraft,
  type ProfileRecord,
  type ProfileRule,
  type TrainedMode,
} from "./profiles-model";
import { cleanupSection, type TesterGate } from "./prompt-model";

export const INPUT_STYLE_TEXTS: Readonly<Record<"default" | InputStyle, string>> = {
  keystroke: "Types each character for this app, even with cleanup off. Your clipboard stays untouched.",
  clipboard: "Pastes into this app, even with cleanup off.",
  default: "Uses your global Input Style unless you pick one here. Applies with or without cleanup.",
};

export type EditorSubject = { kind: "existing"; profile: ProfileRecord } | { kind: "draft"; draft: ProfileDraft };

export interface ProfileEditorProps {
  subject: EditorSubject;
  rules: ProfileRule[];
  config: EngineConfig;
  onConfigChange: ConfigChange;
  send: SendMessage;
  subscribe: SubscribeMessages;
  connected: boolean;
  /** The name field is selected when the editor opens (a new profile). */
  selectName: boolean;
  onDraftChange: (draft: ProfileDraft) => void;
  onCreate: () => void;
  onClose: () => void;
  onAddRule: () => void;
  /** The model cleans in trained modes (no prompt), and which. */
  promptFixed: boolean;
  trainedModes: TrainedMode[];
  testerGate: TesterGate;
  confirm?: (question: string) => boolean;
}

function Field({ label, children, htmlFor }: { label: string; children: ReactNode; htmlFor?: string }) {
  return (
    <div>
      <label htmlFor={htmlFor} className="mb-1.5 block text-[11px] font-semibold tracking-[0.06em] text-steel uppercase">
        {label}
      </label>
      {children}
    </div>
  );
}

export function ProfileEditor(props: ProfileEditorProps) {
  const { subject, rules, config, onConfigChange, onDraftChange, onClose, promptFixed, trainedModes, testerGate } = props;
  const draft = subject.kind === "draft" ? subject.draft : null;
  const profile = subject.kind === "existing" ? subject.profile : null;
  const id = draft?.id ?? profile!.id;
  const savedName = draft?.name ?? profile!.name;
  const builtin = profile !== null && isBuiltinProfile(profile.id);
  const ids = { name: useId(), signature: useId() };
  // a rule removed from its chip: the focus goes to the next chip, or to "Add" once none is left
  const addRuleRef = useRef<HTMLButtonElement | null>(null);
  const chips = useFocusAfterRemoval(rules.length, () => addRuleRef.current);

  // ---- text fields: they take the profile's values again when those change ----
  const [name, setName] = useState(savedName);
  const profilePrompt = draft?.prompt ?? profile!.prompt;
  const [prompt, setPrompt] = useState(profilePrompt);
  const profileSignature = typeof profile?.signature === "string" ? profile.signature : "";
  const [signature, setSignature] = useState(profileSignature);
  useEffect(() => {
    if (!draft) setName(savedName);
  }, [id, savedName, draft]);
  useEffect(() => setPrompt(profilePrompt), [id, profilePrompt]);
  useEffect(() => setSignature(profileSignature), [id, profileSignature]);

  const nameRef = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    if (props.selectName) nameRef.current?.select();
    // when the editor opens
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const patchProfile = (change: Partial<Omit<ProfileRecord, "id">>) => onConfigChange(updateProfilePatch(id, change, config));

  const commitName = () => {
    if (draft) return;
    const trimmed = name.trim();
    if (trimmed === "") {
      setName(savedName);
      return;
    }
    if (trimmed !== savedName) patchProfile({ name: trimmed });
    setName(trimmed);
  };

  const setPromptText = (text: string) => {
    setPrompt(text);
    if (draft) onDraftChange({ ...draft, prompt: text });
    else patchProfile({ prompt: text });
  };

  const isDefault = draft ? draft.makeDefault === true : defaultProfileId(config) === id;
  const inputStyle = (draft ? draft.inputStyle : profile!.input_style) ?? "default";
  const global = globalInputStyle(config);
  const globalWord = global === "keystroke" ? "Keystroke" : "Clipboard";
  const hotkey = draft ? draft.hotkey : (readMap(config, "profile_hotkeys").get(id) ?? "");
  const icon = draft ? draft.icon : profile!.icon;
  const section = cleanupSection({ id, name: savedName, mode: draft ? draft.mode : profile!.mode }, builtin, promptFixed, trainedModes);
  const shownName = draft ? draft.name : savedName;

  const [asking, setAsking] = useState(false);
  const confirmRef = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    if (asking) confirmRef.current?.focus();
  }, [asking]);

  const removeRule = (rule: ProfileRule) => {
    if (draft) onDraftChange({ ...draft, rules: draft.rules.filter((r) => !(r.kind === rule.kind && r.key === rule.key)) });
    else onConfigChange(removeRulePatch(rule, config));
  };

  return (
    <ModalDialog
      open
      onDismiss={onClose}
      ariaLabel={draft ? "New profile" : `Edit ${savedName}`}
      width={720}
      initialFocus={props.selectName ? () => nameRef.current : undefined}
      testId="profile-editor"
    >
      <div className={cn("relative", LIGHT_THEME_CONTROLS)}>
        <button
          type="button"
          aria-label="Close"
          onClick={onClose}
          className="absolute -top-2 -right-2 inline-flex size-8 items-center justify-center rounded-full text-steel hover:bg-(--surface-hover) hover:text-slate"
        >
          <CrossIcon size={14} />
        </button>

        <div className="flex items-end gap-4 pr-8">
          <Field label="Icon">
            {builtin ? (
              <span aria-label={`${savedName} uses its built-in icon`} role="img" className="inline-flex size-9 items-center justify-center">
                <ProfileMark profileId={id} name={savedName} iconKey={icon ?? null} size={32} />
              </span>
            ) : (
              <ProfileIconPicker
                name={shownName}
                value={icon}
                onChange={(next) => (draft ? onDraftChange({ ...draft, icon: next }) : patchProfile({ icon: next }))}
              />
            )}
          </Field>
          <div className="min-w-0 flex-1">
            <Field label="Profile Name" htmlFor={ids.name}>
              <input
                ref={nameRef}
                id={ids.name}
                type="text"
                value={draft ? draft.name : name}
                autoComplete="off"
                onChange={(e) => (draft ? onDraftChange({ ...draft, name: e.target.value }) : setName(e.target.value))}
                onBlur={commitName}
                onKeyDown={(e) => {
                  if (e.key === "Enter") {
                    e.preventDefault();
                    e.currentTarget.blur();
                  } else if (e.key === "Escape") {
                    // leaves the field, not the editor
                    e.preventDefault();
                    e.stopPropagation();
                    if (!draft) setName(savedName);
                    const field = e.currentTarget;
                    // the saved name is back before the field is left
                    setTimeout(() => field.blur(), 0);
                  }
                }}
                className={FIELD_CLASSES}
              />
            </Field>
          </div>
        </div>
        <button
          type="button"
          aria-pressed={isDefault}
          onClick={() => {
            if (draft) onDraftChange({ ...draft, makeDefault: !isDefault });
            else onConfigChange({ default_profile_id: isDefault ? "" : id });
          }}
          className={cn(LINK_BUTTON_CLASSES, "mt-2")}
        >
          {isDefault ? "Remove as default" : "Make default"}
        </button>

        <section className="mt-5">
          <div className="flex items-center justify-between">
            <h3 className="text-[11px] font-semibold tracking-[0.06em] text-steel uppercase">Activated when using</h3>
            <QuietButton ref={addRuleRef} onClick={props.onAddRule} className="px-3 py-1 text-[12px]">
              Add
            </QuietButton>
          </div>
          {rules.length === 0 ? (
            <p className="mt-2 text-[12.5px] text-steel">No apps or sites yet.</p>
          ) : (
            <div className="mt-2 flex flex-wrap gap-1.5" data-slot="rule-chips">
              {rules.map((rule, index) => (
                <RuleChip
                  key={`${rule.kind}:${rule.key}`}
                  dataRule={`${rule.kind}:${rule.key}`}
                  rule={rule}
                  removeLabel={`Remove ${rule.label} from ${shownName}`}
                  removeRef={chips.itemRef(index)}
                  onRemove={() => {
                    chips.removing(index);
                    removeRule(rule);
                  }}
                />
              ))}
            </div>
          )}
        </section>

        <section className="mt-5 rounded-(--radius-input) border border-[color-mix(in_srgb,var(--color-steel)_20%,transparent)] px-4 py-3.5">
          <CleanupSection
            section={section}
            profileName={shownName}
            prompt={prompt}
            onPromptChange={setPromptText}
            onPromptLeave={() => setPromptText(prompt)}
            onModeChange={(mode) => (draft ? onDraftChange({ ...draft, mode }) : patchProfile({ mode }))}
            confirm={props.confirm}
          />
          <PromptTester key={id} systemPrompt={prompt} profileId={draft ? null : id} gate={testerGate} compact />
        </section>

        <section className="mt-5">
          <h3 className="mb-1.5 text-[11px] font-semibold tracking-[0.06em] text-steel uppercase">Input Style</h3>
          <SegmentedControl<"default" | InputStyle>
            value={inputStyle}
            ariaLabel="Input style for this profile"
            options={[
              { value: "default", label: `Default (${globalWord})`, ariaLabel: `Default, currently ${globalWord}` },
              { value: "clipboard", label: "Clipboard" },
              { value: "keystroke", label: "Keystroke" },
            ]}
            onChange={(v) => {
              const next = v === "default" ? undefined : v;
              if (draft) onDraftChange({ ...draft, inputStyle: next });
              else patchProfile({ input_style: next });
            }}
          />
          <p className="mt-1.5 text-[12px] leading-snug text-steel">{INPUT_STYLE_TEXTS[inputStyle]}</p>
        </section>

        {profile?.id === "email" && (
          <section className="mt-5">
            <Field label="Signature" htmlFor={ids.signature}>
              <textarea
                id={ids.signature}
                rows={3}
                value={signature}
                placeholder="e.g. Best, Alex"
                onChange={(e) => {
                  const text = e.target.value;
                  setSignature(text);
                  patchProfile({ signature: text.trim() === "" ? undefined : text });
                }}
                className={cn(FIELD_CLASSES, "resize-y")}
              />
            </Field>
            <p className="mt-1.5 text-[12px] leading-snug text-steel">
              Added to the end when this profile runs and you don't dictate a sign-off. Leave blank for none.
            </p>
          </section>
        )}

        <section className="mt-5">
          <h3 className="mb-1.5 text-[11px] font-semibold tracking-[0.06em] text-steel uppercase">Hotkey</h3>
          <ShortcutRecorder
            value={hotkey}
            onChange={(keys) => (draft ? onDraftChange({ ...draft, hotkey: keys }) : onConfigChange(hotkeyPatch(id, keys, config)))}
            send={props.send}
            subscribe={props.subscribe}
            connected={props.connected}
            captureTarget={`profile:${id}`}
            ariaLabel={`Hotkey for ${shownName}`}
          />
          <p className="mt-1.5 text-[12px] text-steel">Press to switch to this profile.</p>
        </section>

        <div className="mt-6 flex items-center justify-between gap-3">
          <div>
            {profile && !builtin &&
              (asking ? (
                <span className="inline-flex items-center gap-1.5 text-[12.5px] font-semibold text-rose">
                  Delete?
                  <button
                    ref={confirmRef}
                    type="button"
                    aria-label={`Confirm delete ${savedName}`}
                    onClick={() => {
                      setAsking(false);
                      onConfigChange(deleteProfilePatch(id, config));
                      onClose();
                    }}
                    className="inline-flex size-7 items-center justify-center rounded-md text-rose hover:bg-rose/10"
                  >
                    <svg width={14} height={14} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2.2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
                      <path d="M5 12.5l4.5 4.5L19 7.5" />
                    </svg>
                  </button>
                  <button
                    type="button"
                    aria-label="Cancel delete"
                    onClick={() => setAsking(false)}
                    className="inline-flex size-7 items-center justify-center rounded-md text-steel hover:bg-(--surface-hover)"
                  >
                    <svg width={13} height={13} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" aria-hidden="true">
                      <path d="M6.5 6.5l11 11M17.5 6.5l-11 11" />
                    </svg>
                  </button>
                </span>
              ) : (
                <button type="button" onClick={() => setAsking(true)} className="rounded-sm text-[12.5px] font-semibold text-rose underline-offset-2 hover:underline">
                  Delete profile
                </button>
              ))}
          </div>
          <div className="flex gap-2.5">
            {draft ? (
              <>
                <QuietButton onClick={onClose}>Cancel</QuietButton>
                <PrimaryButton disabled={draft.name.trim() === ""} onClick={props.onCreate}>
                  Create
                </PrimaryButton>
              </>
            ) : (
              <PrimaryButton onClick={onClose}>Done</PrimaryButton>
            )}
          </div>
        </div>
      </div>
    </ModalDialog>
  );
}
