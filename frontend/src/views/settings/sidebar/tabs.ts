// The settings window's tabs in display order: the sidebar lists them and
// the root's active tab is one of their ids.

export type TabId =
  | "home"
  | "audio"
  | "controls"
  | "dictionary"
  | "transcripts"
  | "enhancement"
  | "experimental"
  | "about"
  | "ui-test";

export interface TabEntry {
  id: TabId;
  label: string;
  /** Listed only when the sidebar is told so. */
  shown: "always" | "experimental" | "development";
}

export const SETTINGS_TABS: readonly TabEntry[] = Object.freeze([
  { id: "home", label: "Home", shown: "always" },
  { id: "audio", label: "Audio", shown: "always" },
  { id: "controls", label: "Controls", shown: "always" },
  { id: "dictionary", label: "Dictionary", shown: "always" },
  { id: "transcripts", label: "Transcripts", shown: "always" },
  { id: "enhancement", label: "Enhancement", shown: "always" },
  { id: "experimental", label: "Experimental", shown: "experimental" },
  { id: "about", label: "About", shown: "always" },
  { id: "ui-test", label: "UI Test", shown: "development" },
]);

/** The entries the sidebar lists. */
export function visibleTabs(options: { devEnabled: boolean; experimentalVisible: boolean }): TabEntry[] {
  return SETTINGS_TABS.filter(
    (t) =>
      t.shown === "always" ||
      (t.shown === "experimental" && options.experimentalVisible) ||
      (t.shown === "development" && options.devEnabled),
  );
}
