export { SelectDropdown, type SelectDropdownProps } from "./select-dropdown";
export {
  groupOptionsByLabel,
  filterOptions,
  triggerAccessibleName,
  typeAheadStep,
  typeAheadMatch,
  choosePanelSide,
  panelHeightLimit,
  TYPE_AHEAD_WINDOW_MS,
  type SelectOption,
  type OptionBadge,
  type OptionGroup,
} from "./logic";
