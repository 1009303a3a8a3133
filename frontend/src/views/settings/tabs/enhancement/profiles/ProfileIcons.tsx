// The small pictures of profile rules (an app's icon or its first letter, a
// site's icon or a globe), a rule's chip, and the picker of a profile's own
// icon.
import { useEffect, useId, useRef, useState, type KeyboardEvent, type Ref } from "react";
import { PROFILE_ICON_KEYS, PROFILE_ICON_LABELS, ProfileMark, isProfileIconKey, profileInitial } from "../../../../../overlay/profile-mark";
import { CrossIcon, cn } from "../../../../../ui";
import type { ProfileRule } from "./profiles-model";

/** The first character of an app's name for a tile without an icon. */
export function appInitial(app: { display_name?: string | null; process_name?: string | null }): string {
  const name = (app.display_name ?? "").trim() || (app.process_name ?? "").trim();
  return name === "" ? "?" : String.fromCodePoint(name.codePointAt(0)!).toUpperCase();
}

/** An 18 px rounded square with the app's icon, or its first letter when it has none (or the image fails). */
export function AppIconTile({ app }: { app: { icon?: string | null; display_name?: string | null; process_name?: string | null } }) {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [app.icon]);
  const icon = app.icon && !failed ? app.icon : null;
  return (
    <span
      data-slot="app-icon-tile"
      aria-hidden="true"
      className="inline-flex size-[18px] shrink-0 items-center justify-center overflow-hidden rounded-[5px] bg-(--surface-raised) text-[10px] font-bold text-steel"
    >
      {icon ? <img src={icon} alt="" className="size-full object-cover" draggable={false} onError={() => setFailed(true)} /> : appInitial(app)}
    </span>
  );
}

/** An 18 px circle with the site's icon, or a globe outline. */
export function SiteIconTile({ icon }: { icon: string | null }) {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [icon]);
  const shown = icon && !failed ? icon : null;
  return (
    <span
      data-slot="site-icon-tile"
      aria-hidden="true"
      className="inline-flex size-[18px] shrink-0 items-center justify-center overflow-hidden rounded-full bg-(--surface-raised) text-steel"
    >
      {shown ? (
        <img src={shown} alt="" className="size-full object-cover" draggable={false} onError={() => setFailed(true)} />
      ) : (
        <svg width={12} height={12} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round">
          <circle cx="12" cy="12" r="9" />
          <path d="M3 12h18M12 3c2.5 2.6 3.8 5.6 3.8 9s-1.3 6.4-3.8 9c-2.5-2.6-3.8-5.6-3.8-9S9.5 5.6 12 3z" />
        </svg>
      )}
    </span>
  );
}

export interface RuleChipProps {
  rule: Pick<ProfileRule, "kind" | "key" | "label" | "icon">;
  /** The remove button's accessible name. */
  removeLabel: string;
  onRemove: () => void;
  /** Marks the chip with its rule ("app:code.exe") for the profile's own list. */
  dataRule?: string;
  removeRef?: Ref<HTMLButtonElement>;
}

/** A rule as a chip: its picture, its name and a button that removes it. */
export function RuleChip({ rule, removeLabel, onRemove, dataRule, removeRef }: RuleChipProps) {
  return (
    <span
      data-rule={dataRule}
      className="inline-flex items-center gap-1.5 rounded-full border border-[color-mix(in_srgb,var(--color-steel)_24%,transparent)] bg-(--surface-control) py-0.5 pr-1 pl-1.5 text-[12px] text-slate"
    >
      {rule.kind === "app" ? <AppIconTile app={{ icon: rule.icon, display_name: rule.label, process_name: rule.key }} /> : <SiteIconTile icon={rule.icon} />}
      {rule.label}
      <button
        ref={removeRef}
        type="button"
        aria-label={removeLabel}
        onClick={onRemove}
        className="inline-flex size-5 items-center justify-center rounded-full text-steel hover:bg-frost/15 hover:text-slate focus-visible:outline-2 focus-visible:outline-frost"
      >
        <CrossIcon size={10} strokeWidth={2.4} />
      </button>
    </span>
  );
}

/** Choices of the picker: 0 is the first letter, then the 14 icon keys. */
export const ICON_CHOICES: readonly (string | null)[] = [null, ...PROFILE_ICON_KEYS];
const COLUMNS = 5;

/** The choice a key moves to from `index` (clamped to the grid), or null for a key the grid does not take. */
export function iconChoiceAfterKey(index: number, key: string): number | null {
  const last = ICON_CHOICES.length - 1;
  const clamp = (n: number) => Math.min(Math.max(n, 0), last);
  switch (key) {
    case "ArrowRight":
      return clamp(index + 1);
    case "ArrowLeft":
      return clamp(index - 1);
    case "ArrowDown":
      return clamp(index + COLUMNS);
    case "ArrowUp":
      return clamp(index - COLUMNS);
    case "Home":
      return 0;
    case "End":
      return last;
    default:
      return null;
  }
}

export function iconChoiceLabel(choice: string | null, name: string): string {
  if (choice === null) {
    const initial = profileInitial(name);
    return initial ? `First letter, ${initial}` : "First letter, no name yet";
  }
  return isProfileIconKey(choice) ? PROFILE_ICON_LABELS[choice] : choice;
}

export interface ProfileIconPickerProps {
  name: string;
  /** The icon key, or none for the first letter. */
  value: string | undefined;
  onChange: (icon: string | undefined) => void;
}

export function ProfileIconPicker({ name, value, onChange }: ProfileIconPickerProps) {
  const gridId = useId();
  const [open, setOpen] = useState(false);
  const current = value && isProfileIconKey(value) ? ICON_CHOICES.indexOf(value) : 0;
  const refs = useRef<Array<HTMLButtonElement | null>>([]);
  const buttonRef = useRef<HTMLButtonElement | null>(null);

  useEffect(() => {
    if (open) refs.current[current]?.focus({ preventScroll: true });
    // focus the chosen one when the grid opens
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const take = (index: number) => {
    if (index === current) return;
    const choice = ICON_CHOICES[index];
    onChange(choice ?? undefined);
  };
  const close = () => {
    setOpen(false);
    buttonRef.current?.focus({ preventScroll: true });
  };

  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>, index: number) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      take(index);
      close();
      return;
    }
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close();
      return;
    }
    const next = iconChoiceAfterKey(index, e.key);
    if (next === null) return;
    e.preventDefault();
    refs.current[next]?.focus({ preventScroll: true });
    take(next);
  };

  return (
    <div className="relative">
      <button
        ref={buttonRef}
        type="button"
        aria-label={`Choose profile icon, current: ${iconChoiceLabel(ICON_CHOICES[current] ?? null, name)}`}
        aria-expanded={open}
        aria-controls={open ? gridId : undefined}
        onClick={() => setOpen((o) => !o)}
        className="inline-flex size-9 items-center justify-center rounded-(--radius-input) border border-[color-mix(in_srgb,var(--color-steel)_28%,transparent)] bg-(--surface-control) hover:bg-(--surface-hover)"
      >
        <ProfileMark name={name} iconKey={value ?? null} size={24} />
      </button>
      {open && (
        <div
          id={gridId}
          role="radiogroup"
          aria-label="Profile icon"
          data-slot="profile-icon-grid"
          className="mt-2 grid w-max grid-cols-5 gap-1.5 rounded-(--radius-input) border border-(--border-emphasis) bg-(--surface-modal) p-2 shadow-glass"
        >
          {ICON_CHOICES.map((choice, index) => {
            const chosen = index === current;
            return (
              <button
                key={choice ?? "letter"}
                ref={(el) => {
                  refs.current[index] = el;
                }}
                type="button"
                role="radio"
                aria-checked={chosen}
                aria-label={iconChoiceLabel(choice, name)}
                tabIndex={chosen ? 0 : -1}
                onClick={() => {
                  take(index);
                  close();
                }}
                onKeyDown={(e) => onKeyDown(e, index)}
                className={cn(
                  "inline-flex size-9 items-center justify-center rounded-[10px] transition-colors duration-150",
                  chosen ? "bg-(image:--accent-fill) text-white" : "hover:bg-frost/15",
                )}
              >
                <ProfileMark
                  name={name}
                  iconKey={choice}
                  size={24}
                  appearance={chosen ? { background: "transparent", border: "1px solid transparent", boxShadow: "none", ink: "#fff" } : undefined}
                />
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
