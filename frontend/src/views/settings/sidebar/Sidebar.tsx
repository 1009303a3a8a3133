// The settings window's only navigation: the logo and wordmark, the tab list
// and the status line.
import type { KeyboardEvent } from "react";
import { AnimatePresence, motion } from "motion/react";
import logoUrl from "../../../assets/logo.png?no-inline";
import { TAB_ICONS } from "./icons";
import { visibleTabs, type TabId } from "./tabs";

export interface SidebarStatus {
  message: string;
  isError: boolean;
}

export interface SidebarProps {
  activeTab: TabId;
  onTabChange: (id: TabId) => void;
  status: SidebarStatus | null;
  devEnabled?: boolean;
  experimentalVisible?: boolean;
}

export const APP_LOGO_URL: string = logoUrl;

/** Up and down move between the tabs (wrapping), Home and End go to the ends. */
function moveFocus(e: KeyboardEvent<HTMLElement>) {
  const keys = ["ArrowDown", "ArrowUp", "Home", "End"];
  if (!keys.includes(e.key)) return;
  const buttons = [...e.currentTarget.querySelectorAll<HTMLButtonElement>("button[data-tab]")];
  if (buttons.length === 0) return;
  const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
  let next: number;
  if (e.key === "Home") next = 0;
  else if (e.key === "End") next = buttons.length - 1;
  else if (at === -1) next = e.key === "ArrowDown" ? 0 : buttons.length - 1;
  else next = (at + (e.key === "ArrowDown" ? 1 : -1) + buttons.length) % buttons.length;
  e.preventDefault();
  buttons[next]!.focus();
}

export function Sidebar({ activeTab, onTabChange, status, devEnabled = false, experimentalVisible = false }: SidebarProps) {
  const tabs = visibleTabs({ devEnabled, experimentalVisible });
  return (
    <aside
      data-slot="sidebar"
      className="flex h-full w-[220px] shrink-0 select-none flex-col rounded-[var(--radius-card)] border border-[var(--border-standard)] bg-[var(--surface-sidebar)] shadow-glass-sm backdrop-blur-xl"
    >
      <motion.div
        className="flex items-center gap-2 px-6 pt-6 pb-5"
        initial={{ opacity: 0, y: -3 }}
        animate={{ opacity: 1, y: 0 }}
        transition={{ duration: 0.6, ease: [0.2, 0.8, 0.2, 1] }}
      >
        <img
          src={APP_LOGO_URL}
          alt=""
          draggable={false}
          className="h-[14px] w-auto"
          style={{ filter: "drop-shadow(0 1px 1.5px rgba(38, 56, 73, 0.18))" }}
        />
        <span className="font-display text-[14px] font-light tracking-[0.06em] text-slate">talvenquirrel</span>
      </motion.div>

      <nav aria-label="Settings" className="flex-1 overflow-y-auto px-3" onKeyDown={moveFocus}>
        <ul className="flex flex-col gap-0.5">
          {tabs.map((tab) => {
            const Icon = TAB_ICONS[tab.id];
            const active = tab.id === activeTab;
            return (
              <li key={tab.id}>
                <button
                  type="button"
                  data-tab={tab.id}
                  aria-current={active ? "page" : undefined}
                  onClick={() => onTabChange(tab.id)}
                  className={`relative flex w-full items-center gap-2.5 rounded-full px-3.5 py-2 text-left text-[13px] font-medium transition-colors ${
                    active ? "text-slate" : "text-steel hover:text-slate"
                  }`}
                >
                  {active && (
                    <motion.span
                      layoutId="active-tab-surface"
                      data-testid="active-tab-surface"
                      aria-hidden="true"
                      className="absolute inset-0 rounded-full border border-[var(--border-emphasis)] bg-[var(--surface-control)] shadow-frost-glow"
                      transition={{ type: "spring", stiffness: 500, damping: 38 }}
                    />
                  )}
                  <span className="relative flex items-center gap-2.5">
                    <Icon />
                    {tab.label}
                  </span>
                  {tab.id === "ui-test" && (
                    <span aria-hidden="true" className="relative ml-auto h-1.5 w-1.5 rounded-full bg-gold" />
                  )}
                </button>
              </li>
            );
          })}
        </ul>
      </nav>

      <div role="status" aria-live="polite" className="flex min-h-14 items-center justify-center px-4 pb-5">
        <AnimatePresence mode="wait">
          {status && (
            <motion.p
              key={`${status.isError}:${status.message}`}
              data-tone={status.isError ? "error" : "success"}
              className={`text-center text-[11px] ${status.isError ? "text-rose" : "text-mint"}`}
              initial={{ opacity: 0, y: 6 }}
              animate={{ opacity: 1, y: 0 }}
              exit={{ opacity: 0, y: -4 }}
              transition={{ duration: 0.25 }}
            >
              {status.message}
            </motion.p>
          )}
        </AnimatePresence>
      </div>
    </aside>
  );
}
