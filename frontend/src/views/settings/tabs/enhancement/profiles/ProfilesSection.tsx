// The "Profiles" section of the Enhancement tab: one row per cleanup
// profile with its rules, the manual switch the engine announces, and the
// editor and rule dialog that change them.
import { useState } from "react";
import { AnimatePresence, motion } from "motion/react";
import type { EngineConfig } from "../../../../../foundation/api";
import type { SendMessage, SubscribeMessages } from "../../../../../foundation/socket";
import { ProfileMark } from "../../../../../overlay/profile-mark";
import { ChevronRightIcon, ToneBadge, Tooltip, usePrefersReducedMotion } from "../../../../../ui";
import type { ConfigChange } from "../../../tab-props";
import { LINK_BUTTON_CLASSES } from "../connection/ApiKeyField";
import { AddRuleDialog } from "./AddRuleDialog";
import { ProfileEditor } from "./ProfileEditor";
import { AppIconTile, SiteIconTile } from "./ProfileIcons";
import {
  MAX_ROW_RULE_ICONS,
  NEW_PROFILE_NAME,
  addRulesPatch,
  createProfilePatch,
  defaultProfileId,
  draftWithRules,
  newProfileId,
  profileRules,
  readMap,
  readProfiles,
  type ProfileDraft,
  type ProfileRecord,
  type ProfileRule,
  type TrainedMode,
} from "./profiles-model";
import type { TesterGate } from "./prompt-model";
import { useAppLists, useProfileOverride, useResolvedApps, useSiteIcons } from "./use-profile-lookups";

export interface ProfilesSectionProps {
  config: EngineConfig;
  onConfigChange: ConfigChange;
  send: SendMessage;
  subscribe: SubscribeMessages;
  connected: boolean;
  promptFixed: boolean;
  trainedModes: TrainedMode[];
  testerGate: TesterGate;
  confirm?: (question: string) => boolean;
}

function ProfileRow({ profile, isDefault, rules, onOpen }: { profile: ProfileRecord; isDefault: boolean; rules: ProfileRule[]; onOpen: () => void }) {
  const shown = rules.slice(0, MAX_ROW_RULE_ICONS);
  const more = rules.length - shown.length;
  return (
    <button
      type="button"
      aria-label={`Edit ${profile.name}`}
      data-profile={profile.id}
      onClick={onOpen}
      className="flex w-full items-center gap-3 rounded-(--radius-row) px-3 py-2.5 text-left transition-colors duration-150 hover:bg-(--surface-hover)"
    >
      <ProfileMark profileId={profile.id} name={profile.name} iconKey={profile.icon ?? null} size={20} />
      <span className="min-w-0 truncate text-[13px] font-medium text-slate">{profile.name}</span>
      {isDefault && <ToneBadge label="Default" tone="frost" size="sm" />}
      <span className="ml-auto flex shrink-0 items-center gap-1">
        {rules.length === 0 ? (
          <span className="text-[12px] text-steel">No apps yet</span>
        ) : (
          <>
            {shown.map((r) => (
              <Tooltip key={`${r.kind}:${r.key}`} content={r.kind === "app" ? r.label : r.key}>
                {r.kind === "app" ? <AppIconTile app={{ icon: r.icon, display_name: r.label, process_name: r.key }} /> : <SiteIconTile icon={r.icon} />}
              </Tooltip>
            ))}
            {more > 0 && (
              <span aria-label={`${more} more`} className="text-[11.5px] font-semibold text-steel">
                {`+${more}`}
              </span>
            )}
          </>
        )}
        <span aria-hidden="true" className="ml-1 inline-flex text-steel">
          <ChevronRightIcon />
        </span>
      </span>
    </button>
  );
}

export function ProfilesSection(props: ProfilesSectionProps) {
  const { config, onConfigChange, send, subscribe } = props;
  const reduced = usePrefersReducedMotion();
  const profiles = readProfiles(config);
  const resolvedApps = useResolvedApps(config);
  const siteIcons = useSiteIcons(config);
  const override = useProfileOverride(subscribe);
  const [editing, setEditing] = useState<string | null>(null);
  const [draft, setDraft] = useState<ProfileDraft | null>(null);
  const [focusName, setFocusName] = useState(false);
  const [addTarget, setAddTarget] = useState<string | null>(null);
  const apps = useAppLists(addTarget !== null);
  const defaultId = defaultProfileId(config);
  const rulesOf = (id: string) => profileRules(id, config, resolvedApps, siteIcons);

  const editedProfile = draft ? null : (profiles.find((p) => p.id === editing) ?? null);
  const editorOpen = draft !== null || editedProfile !== null;

  const addProfile = () => {
    setEditing(null);
    setDraft({ id: newProfileId(profiles.map((p) => p.id)), name: NEW_PROFILE_NAME, prompt: "", hotkey: "", rules: [] });
    setFocusName(true);
  };
  const closeEditor = () => {
    setDraft(null);
    setEditing(null);
    setFocusName(false);
    setAddTarget(null);
  };

  const target = addTarget === null ? null : draft && draft.id === addTarget ? { id: draft.id, name: draft.name } : (profiles.find((p) => p.id === addTarget) ?? null);
  const routedApps = new Set<string>(
    draft && draft.id === addTarget
      ? draft.rules.filter((r) => r.kind === "app").map((r) => r.key)
      : [...readMap(config, "power_mode_map")].filter(([, owner]) => owner === addTarget).map(([k]) => k.toLowerCase()),
  );

  return (
    <section aria-labelledby="profiles-title" data-slot="profiles-section" className="mt-6">
      <div className="mb-1 flex items-center justify-between px-1">
        <h2 id="profiles-title" className="font-display text-[10px] font-semibold tracking-[0.12em] text-steel uppercase">
          Profiles
        </h2>
        <button type="button" onClick={addProfile} className={`${LINK_BUTTON_CLASSES} inline-flex items-center gap-1`}>
          <svg width={12} height={12} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2.2} strokeLinecap="round" aria-hidden="true">
            <path d="M12 5v14M5 12h14" />
          </svg>
          Add profile
        </button>
      </div>
      <p className="mb-2 px-1 text-[12px] text-steel">Each app or website dictates through its matching profile.</p>
      {override && (
        <div data-slot="profile-override" className="mb-2 flex flex-wrap items-center gap-x-3 gap-y-1 rounded-(--radius-row) border border-(--border-accent) bg-(--halo-frost) px-3.5 py-2 text-[12.5px] text-slate">
          <span className="min-w-0 flex-1">{`Manually switched to ${override.name}. Auto-routing resumes when you switch apps.`}</span>
          <button type="button" onClick={() => send({ type: "profile.override.clear" })} className={LINK_BUTTON_CLASSES}>
            Resume auto-routing
          </button>
        </div>
      )}
      <div className="rounded-(--radius-card) border border-(--border-hairline) bg-(--surface-card) p-1 shadow-glass">
        <AnimatePresence initial={false}>
          {profiles.map((p) => (
            <motion.div
              key={p.id}
              className="overflow-hidden"
              initial={reduced ? false : { height: 0, opacity: 0 }}
              animate={{ height: "auto", opacity: 1 }}
              exit={reduced ? { opacity: 0, transition: { duration: 0 } } : { height: 0, opacity: 0 }}
              transition={{ type: "spring", stiffness: 400, damping: 30 }}
            >
              <ProfileRow
                profile={p}
                isDefault={p.id === defaultId}
                rules={rulesOf(p.id)}
                onOpen={() => {
                  setDraft(null);
                  setFocusName(false);
                  setEditing(p.id);
                }}
              />
            </motion.div>
          ))}
        </AnimatePresence>
      </div>
      {defaultId === "" && <p className="mt-2 px-1 text-[12px] text-steel">No default profile. Apps you haven't routed get raw text.</p>}

      {editorOpen && (
        <ProfileEditor
          key={draft ? `draft:${draft.id}` : editedProfile!.id}
          subject={draft ? { kind: "draft", draft } : { kind: "existing", profile: editedProfile! }}
          rules={draft ? draft.rules : rulesOf(editedProfile!.id)}
          config={config}
          onConfigChange={onConfigChange}
          send={send}
          subscribe={subscribe}
          connected={props.connected}
          selectName={focusName}
          onDraftChange={setDraft}
          onCreate={() => {
            if (!draft || draft.name.trim() === "") return;
            onConfigChange(createProfilePatch(draft, config));
            closeEditor();
          }}
          onClose={closeEditor}
          onAddRule={() => setAddTarget(draft ? draft.id : editedProfile!.id)}
          promptFixed={props.promptFixed}
          trainedModes={props.trainedModes}
          testerGate={props.testerGate}
          confirm={props.confirm}
        />
      )}
      <AddRuleDialog
        open={target !== null}
        target={target ? { id: target.id, name: target.name } : null}
        routedApps={routedApps}
        config={config}
        apps={apps}
        onClose={() => setAddTarget(null)}
        onAdd={(rules, targetId) => {
          if (draft && draft.id === targetId) setDraft({ ...draft, rules: draftWithRules(draft.rules, rules, resolvedApps, apps.running) });
          else onConfigChange(addRulesPatch(targetId, rules, config));
        }}
      />
    </section>
  );
}
