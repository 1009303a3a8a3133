// The manual choice of the speech model for the dictation language: the
// model in use is ticked, a model not on the device carries a download mark,
// and a downloaded model that is not in use can be deleted from its row.
import { SelectDropdown, Tooltip, type SelectOption } from "../../../../ui";
import type { SpeechBackend } from "../../speech/catalogue";
import type { ModelOption } from "./home-model";
import { CheckIcon, DownloadIcon, TrashIcon } from "./home-icons";

export interface SpeechModelPickerProps {
  options: ModelOption[];
  activeBackend: SpeechBackend;
  disabled: boolean;
  onChoose: (backend: SpeechBackend) => void;
  onDelete: (option: ModelOption) => void;
}

export function SpeechModelPicker({ options, activeBackend, disabled, onChoose, onDelete }: SpeechModelPickerProps) {
  const byBackend = new Map(options.map((o) => [o.backend, o]));
  const items: Array<SelectOption<SpeechBackend>> = options.map((o) => {
    if (o.state === "selected") {
      return {
        value: o.backend,
        label: o.name,
        accessibleDescription: `Current model: ${o.name}`,
        adornment: <CheckIcon className="text-frost-deep" />,
      };
    }
    if (o.state === "absent") {
      return {
        value: o.backend,
        label: o.name,
        accessibleDescription: `Download ${o.name}`,
        adornment: (
          <Tooltip content={`Download ${o.name}`} side="auto">
            <span className="inline-flex text-steel" data-download-mark="">
              <DownloadIcon />
            </span>
          </Tooltip>
        ),
      };
    }
    return { value: o.backend, label: o.name };
  });

  return (
    <SelectDropdown<SpeechBackend>
      value={activeBackend}
      options={items}
      onChange={(backend) => {
        if (disabled || backend === activeBackend) return;
        onChoose(backend);
      }}
      ariaLabel="Voice recognition model"
      disabled={disabled}
      triggerClassName="w-[180px]"
      panelWidth={250}
      optionActionsFocusable
      renderOptionAction={(item) => {
        const option = byBackend.get(item.value);
        if (!option?.deletable) return null;
        return (
          <Tooltip content={`Delete ${option.name}`} side="auto">
            <button
              type="button"
              aria-label={`Delete ${option.name}`}
              onClick={(e) => {
                e.stopPropagation();
                onDelete(option);
              }}
              className="inline-flex size-7 items-center justify-center rounded-lg text-steel transition-colors hover:bg-rose/10 hover:text-rose"
            >
              <TrashIcon />
            </button>
          </Tooltip>
        );
      }}
    />
  );
}
