// Adding rules to a profile: apps picked from the running and installed
// ones (or browsed for), and websites by their domain. A rule another
// profile has is moved here only after a question.
import { useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { open as openDialog } from "@appshell/dialog";
import { resolveAppPath, type EngineConfig } from "../../../../../foundation/api";
import { errorTypeName } from "../../../../../foundation/errors";
import { LIGHT_THEME_CONTROLS, ModalDialog, PrimaryButton, QuietButton, cn, useFocusAfterRemoval } from "../../../../../ui";
import { FIELD_CLASSES, LINK_BUTTON_CLASSES } from "../connection/ApiKeyField";
import { AppIconTile, RuleChip } from "./ProfileIcons";
import { addButtonLabel, filterApps, normalizeSiteDomain, pickerApps, ruleOwner, type AppInfo, type ProfileRule } from "./profiles-model";

export const SITE_PLACEHOLDER = "docs.example.com";
export const SUBDOMAIN_HINT = "Subdomains are separate sites (mail.google.com is not google.com)";

export interface AppLists {
  running: AppInfo[];
  installed: AppInfo[];
  loading: boolean;
}

export interface AddRuleDialogProps {
  open: boolean;
  target: { id: string; name: string } | null;
  /** Apps already routed to the target (a draft's app rules, or its map entries), lower-case. */
  routedApps: ReadonlySet<string>;
  config: EngineConfig;
  apps: AppLists;
  onClose: () => void;
  onAdd: (rules: Array<Pick<ProfileRule, "kind" | "key" | "path">>, targetId: string) => void;
}

type Staged = ProfileRule;

export function AddRuleDialog(props: AddRuleDialogProps) {
  // the target stays named while the dialog leaves
  const shown = useRef(props.target);
  if (props.target) shown.current = props.target;
  const target = props.target ?? shown.current;
  // a fresh dialog for each opening and each target
  return (
    <ModalDialog
      open={props.open}
      onDismiss={props.onClose}
      ariaLabel="Add a rule"
      layer="picker"
      width={460}
      testId="add-rule-dialog"
    >
      {target && <AddRuleBody key={target.id} {...props} target={target} />}
    </ModalDialog>
  );
}

function AddRuleBody({ target, routedApps, config, apps, onClose, onAdd }: AddRuleDialogProps & { target: { id: string; name: string } }) {
  const titleId = useId();
  const [kind, setKind] = useState<"app" | "site">("app");
  const [staged, setStaged] = useState<Staged[]>([]);
  const [site, setSite] = useState("");
  // the question takes the focus; its answer gives it back to the control that asked (the app's
  // row, the domain field); a moved app has left the list, which gives it to the app in its place
  const [question, setQuestion] = useState<{ rule: Staged; owner: string; asker: Element | null } | null>(null);
  // set by an answer, taken by the render that closes the question
  const answeredBy = useRef<{ asker: Element | null } | null>(null);
  const searchRef = useRef<HTMLInputElement | null>(null);
  const domainRef = useRef<HTMLInputElement | null>(null);
  useLayoutEffect(() => {
    const answered = answeredBy.current;
    if (!answered) return;
    answeredBy.current = null;
    const { asker } = answered;
    if (asker instanceof HTMLElement && asker.isConnected) {
      asker.focus();
      return;
    }
    const active = document.activeElement;
    if (active instanceof HTMLElement && active !== document.body && active.isConnected) return;
    (kind === "app" ? searchRef.current : domainRef.current)?.focus();
  });
  const answer = () => {
    answeredBy.current = { asker: question?.asker ?? null };
    setQuestion(null);
  };
  const [query, setQuery] = useState("");
  const targetName = target.name.trim() || "this profile";
  const stagedKeys = new Set(staged.filter((r) => r.kind === "app").map((r) => r.key));
  const offered = pickerApps(apps.running, apps.installed, new Set([...routedApps, ...stagedKeys]));

  const stage = (rule: Staged) => {
    setStaged((list) => (list.some((r) => r.kind === rule.kind && r.key === rule.key) ? list : [...list, rule]));
  };

  /** Stages the rule, or asks first when another profile has it. */
  const offer = (rule: Staged) => {
    if (staged.some((r) => r.kind === rule.kind && r.key === rule.key)) {
      if (rule.kind === "site") setSite("");
      return;
    }
    const owner = ruleOwner(rule.kind, rule.key, target.id, config);
    if (owner) {
      setQuestion({ rule, owner: owner.name, asker: document.activeElement });
      return;
    }
    stage(rule);
    if (rule.kind === "site") setSite("");
  };

  const pickApp = (app: AppInfo) =>
    offer({ kind: "app", key: app.process_name.toLowerCase(), label: app.display_name || app.process_name, icon: app.icon ?? null, path: app.path ?? null });

  const browse = async () => {
    try {
      const path = await openDialog({ multiple: false, title: "Choose an application", filters: [{ name: "Applications", extensions: ["exe"] }] });
      if (typeof path !== "string" || path === "") return;
      const app = await resolveAppPath(path);
      if (!app || typeof app.process_name !== "string" || app.process_name === "") return;
      pickApp({ ...app, path: app.path ?? path });
    } catch (error) {
      console.warn(`[AddApp] browse for app failed error_type=${errorTypeName(error)}`);
    }
  };

  const domain = normalizeSiteDomain(site);
  const addSite = () => {
    if (!domain) return;
    offer({ kind: "site", key: domain, label: domain, icon: null, path: null });
  };

  const switchRef = useRef<Array<HTMLButtonElement | null>>([]);
  // the last staged rule removed: the focus goes back to the rule type's switch
  const chips = useFocusAfterRemoval(staged.length, () => switchRef.current[kind === "app" ? 0 : 1] ?? null);
  const onSwitchKey = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (e.key !== "ArrowRight" && e.key !== "ArrowLeft" && e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const next = kind === "app" ? "site" : "app";
    setKind(next);
    switchRef.current[next === "app" ? 0 : 1]?.focus();
  };

  return (
    <div data-slot="add-rule" className={cn("flex flex-col", LIGHT_THEME_CONTROLS)}>
      <h2 id={titleId} className="font-display text-[20px] font-medium text-slate">
        Add a rule
      </h2>
      <p className="mt-1 text-[12.5px] text-steel">Pick the apps and websites this profile cleans dictation for.</p>

      <div role="radiogroup" aria-label="Rule type" className="mt-4 inline-flex w-max gap-1 rounded-full border border-(--border-hairline) bg-(--surface-control) p-1">
        {(["app", "site"] as const).map((k, i) => (
          <button
            key={k}
            ref={(el) => {
              switchRef.current[i] = el;
            }}
            type="button"
            role="radio"
            aria-checked={kind === k}
            tabIndex={kind === k ? 0 : -1}
            onClick={() => setKind(k)}
            onKeyDown={onSwitchKey}
            className={cn(
              "rounded-full px-3.5 py-1.5 text-[12px] font-semibold transition-[background,color] duration-150",
              kind === k ? "bg-(image:--accent-fill) text-white" : "text-steel hover:bg-(--surface-hover) hover:text-slate",
            )}
          >
            {k === "app" ? "App" : "Website"}
          </button>
        ))}
      </div>

      <div className="mt-3">
        {kind === "app" ? (
          <>
            <AppPickerList apps={offered} loading={apps.loading} query={query} onQuery={setQuery} onPick={pickApp} searchRef={searchRef} />
            <button type="button" onClick={() => void browse()} className={cn(LINK_BUTTON_CLASSES, "mt-2")}>
              Browse...
            </button>
          </>
        ) : (
          <>
            <div className="flex items-center gap-2">
              <input
                ref={domainRef}
                type="text"
                value={site}
                placeholder={SITE_PLACEHOLDER}
                aria-label="Website domain"
                autoComplete="off"
                spellCheck={false}
                onChange={(e) => setSite(e.target.value)}
                onBlur={() => {
                  const normal = normalizeSiteDomain(site);
                  if (normal) setSite(normal);
                }}
                onKeyDown={(e) => {
                  if (e.key === "Enter") {
                    e.preventDefault();
                    addSite();
                  }
                }}
                className={cn(FIELD_CLASSES, "min-w-0 flex-1")}
              />
              <QuietButton aria-label="Add website" disabled={!domain} onClick={addSite} className="px-3.5 py-2 text-[12.5px]">
                Add
              </QuietButton>
            </div>
            <p className="mt-1.5 text-[11.5px] text-steel">{SUBDOMAIN_HINT}</p>
          </>
        )}
      </div>

      {staged.length > 0 && (
        <div role="group" aria-label="Rules to add" className="mt-3 flex flex-wrap gap-1.5">
          {staged.map((r, index) => (
            <RuleChip
              key={`${r.kind}:${r.key}`}
              rule={r}
              removeLabel={`Remove ${r.label}`}
              removeRef={chips.itemRef(index)}
              onRemove={() => {
                chips.removing(index);
                setStaged((list) => list.filter((x) => x !== r));
              }}
            />
          ))}
        </div>
      )}

      {question && (
        <div
          role="alertdialog"
          aria-label="Move rule to this profile"
          data-slot="move-question"
          className="mt-3 rounded-(--radius-input) border border-(--border-accent) bg-(--halo-frost) px-3 py-2.5 text-[12.5px] text-slate"
        >
          <p>{`${question.rule.label} is routed to ${question.owner}.`}</p>
          <p className="mt-0.5 font-semibold">{`Move it to ${targetName}?`}</p>
          <div className="mt-2 flex justify-end gap-2">
            <QuietButton autoFocus onClick={answer} className="px-3 py-1.5 text-[12px]">
              Cancel
            </QuietButton>
            <PrimaryButton
              onClick={() => {
                stage(question.rule);
                answer();
                setSite("");
              }}
              className="px-3 py-1.5 text-[12px]"
            >
              Move here
            </PrimaryButton>
          </div>
        </div>
      )}

      <div className="mt-5 flex justify-end gap-2.5">
        <QuietButton onClick={onClose}>Cancel</QuietButton>
        <PrimaryButton
          disabled={staged.length === 0}
          onClick={() => {
            onAdd(
              staged.map((r) => ({ kind: r.kind, key: r.key, path: r.path })),
              target.id,
            );
            onClose();
          }}
        >
          {addButtonLabel(staged.length)}
        </PrimaryButton>
      </div>
    </div>
  );
}

export interface AppPickerListProps {
  apps: AppInfo[];
  loading: boolean;
  query: string;
  onQuery: (query: string) => void;
  onPick: (app: AppInfo) => void;
  searchRef?: RefObject<HTMLInputElement | null>;
}

export function AppPickerList({ apps, loading, query, onQuery, onPick, searchRef: givenSearchRef }: AppPickerListProps) {
  const shown = filterApps(apps, query);
  const ownSearchRef = useRef<HTMLInputElement | null>(null);
  const searchRef = givenSearchRef ?? ownSearchRef;
  // a picked app leaves the list: the focus goes to the app in its place
  const rows = useFocusAfterRemoval(loading ? 0 : shown.length, () => searchRef.current);
  return (
    <div data-slot="app-picker">
      <input
        ref={searchRef}
        type="search"
        value={query}
        placeholder="Search apps…"
        aria-label="Search apps"
        autoComplete="off"
        data-autofocus=""
        onChange={(e) => onQuery(e.target.value)}
        className={FIELD_CLASSES}
      />
      <div
        role="list"
        aria-label="Apps"
        className="mt-2 max-h-[200px] overflow-y-auto rounded-(--radius-input) border border-[color-mix(in_srgb,var(--color-steel)_20%,transparent)] p-1"
      >
        {loading ? (
          <p className="px-2 py-2 text-[12px] text-steel">Loading apps...</p>
        ) : shown.length === 0 ? (
          <p className="px-2 py-2 text-[12px] text-steel">No apps found</p>
        ) : (
          shown.map((app, index) => (
            <div role="listitem" key={app.process_name.toLowerCase()}>
              <button
                ref={rows.itemRef(index)}
                type="button"
                onClick={() => {
                  rows.removing(index);
                  onPick(app);
                }}
                className="flex w-full items-center gap-2.5 rounded-[10px] px-2 py-1.5 text-left hover:bg-frost/10"
              >
                <AppIconTile app={app} />
                <span className="flex min-w-0 flex-col">
                  <span className="truncate text-[12.5px] font-medium text-slate">{app.display_name || app.process_name}</span>
                  <span className="truncate text-[11px] text-steel">{app.process_name}</span>
                </span>
              </button>
            </div>
          ))
        )}
      </div>
    </div>
  );
}
