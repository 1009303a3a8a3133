// The idle-lock delay of Lockdown Mode as a dropdown.
import { IDLE_LOCK_OPTIONS } from "./options";
import { SelectDropdown } from "./select-dropdown";

export interface IdleLockPickerProps {
  value: number;
  onChange: (seconds: number) => void;
  ariaLabel?: string;
}

const OPTIONS = IDLE_LOCK_OPTIONS.map((o) => ({ value: o.value, label: o.label }));

export function IdleLockPicker({ value, onChange, ariaLabel }: IdleLockPickerProps) {
  return (
    <SelectDropdown
      value={value}
      options={OPTIONS}
      onChange={onChange}
      ariaLabel={ariaLabel}
      triggerClassName="w-[112px]"
      panelWidth={140}
      placeholder="Never"
    />
  );
}
