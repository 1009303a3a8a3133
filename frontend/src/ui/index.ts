// The settings UI kit: the controls, dialog frame and helpers that the
// settings window's tabs, dialogs and wizards and the Experimental tab share.
// Nothing here may be imported by the HUD, the recording control or the
// snap guide: those windows load no settings code.
export { cn } from "./cn";
export { SPRING_SETTLE, SPRING_KNOB, useKitTransition, usePrefersReducedMotion } from "./motion";
export { formatByteSize, settingsGroupSlug, rangeFillStyle } from "./format";
export { IDLE_LOCK_OPTIONS, TRANSCRIPT_RETENTION_OPTIONS, type ChoiceOption } from "./options";
export { ToggleSwitch, type ToggleSwitchProps } from "./toggle-switch";
export { ToneBadge, TONE_STYLES, type Tone, type ToneBadgeProps } from "./tone-badge";
export { QuietButton, SecondaryButton, type SecondaryButtonProps, type SecondaryButtonVariant } from "./secondary-button";
export {
  PrimaryButton,
  WizardPrimaryButton,
  TextLinkButton,
  Spinner,
  type PrimaryButtonProps,
  type PrimaryButtonTier,
  type WizardPrimaryButtonProps,
  type TextLinkButtonProps,
} from "./primary-button";
export { Tooltip, type TooltipProps } from "./tooltip";
export { bubblePlacement, type TooltipSide } from "./tooltip-placement";
export { SegmentedControl, type SegmentedControlProps, type SegmentedOption } from "./segmented-control";
export {
  SettingsGroup,
  AdvancedDisclosure,
  settingsGroupHeadingId,
  type SettingsGroupProps,
  type AdvancedDisclosureProps,
} from "./settings-group";
export { StepDots, type StepDotsProps } from "./step-dots";
export { ProtectionsPanel, type ProtectionsPanelProps } from "./protections-panel";
export { Icon, ShieldCheckIcon, CrossIcon, ChevronDownIcon, ChevronRightIcon, SearchIcon, type IconProps } from "./icons";
export { MemoryChipIcon } from "./memory-chip-icon";
export { LIGHT_THEME_CONTROLS, VISIBLE_EDGE } from "./light-controls";
export { IdleLockPicker, type IdleLockPickerProps } from "./idle-lock-picker";
export {
  ModalDialog,
  DIALOG_Z_INDEX,
  DIALOG_CARD_ENTRANCE,
  DIALOG_CARD_RISE,
  dialogHoldActive,
  useDialogHold,
  modalDialogOpen,
  useModalDialogOpen,
  type ModalDialogProps,
  type DialogLayer,
  type FocusTarget,
} from "./modal-dialog";
export { LayerRootContext, useLayerRoot } from "./layer";
export { listenToScrollsWhileOpen } from "./scrolls-while-open";
export { useFocusAfterRemoval, type FocusAfterRemoval } from "./focus-after-removal";
export { useSubmitGuard } from "./submit-guard";
export * from "./select-dropdown";
export * from "./shortcut-recorder";
export * from "./download-progress";
