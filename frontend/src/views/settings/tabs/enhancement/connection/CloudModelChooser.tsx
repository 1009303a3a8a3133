// The model of Gemini, OpenAI or Anthropic: one of the engine's models, or a
// name typed in (with the listed ids as suggestions).
import { useId, useState } from "react";
import type { EnhancementModel } from "../../../../../foundation/api";
import { SelectDropdown, VISIBLE_EDGE, type SelectOption } from "../../../../../ui";
import { CUSTOM_MODEL_CHOICE, chooserValue, startsInFreeText } from "./card-model";
import { FIELD_CLASSES, FieldLabel, LINK_BUTTON_CLASSES } from "./ApiKeyField";

export interface CloudModelChooserProps {
  configuredModel: string;
  /** The engine's models for the provider (empty while loading or after a failure). */
  models: readonly EnhancementModel[];
  /** Identifies the list: a new list decides the mode afresh. */
  listKey: string;
  onModelChange: (model: string) => void;
}

export function CloudModelChooser(props: CloudModelChooserProps) {
  // the mode starts from each list as it arrives
  return <Chooser key={props.listKey} {...props} />;
}

function Chooser({ configuredModel, models, onModelChange }: CloudModelChooserProps) {
  const id = useId();
  const [freeText, setFreeText] = useState(() => startsInFreeText(configuredModel, models));
  const [typed, setTyped] = useState(configuredModel);

  if (freeText) {
    return (
      <div data-slot="model-chooser" data-mode="free-text">
        <FieldLabel htmlFor={id}>Model</FieldLabel>
        <input
          id={id}
          type="text"
          list={`${id}-suggestions`}
          value={typed}
          placeholder="e.g. gemini-3-flash-preview"
          aria-label="Model"
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => setTyped(e.target.value)}
          onBlur={() => {
            const name = typed.trim();
            if (name !== "" && name !== configuredModel) onModelChange(name);
          }}
          className={FIELD_CLASSES}
        />
        <datalist id={`${id}-suggestions`}>
          {models.map((m) => (
            <option key={m.id} value={m.id} />
          ))}
        </datalist>
        <button type="button" onClick={() => setFreeText(false)} className={`${LINK_BUTTON_CLASSES} mt-1.5`}>
          ← Back to list
        </button>
      </div>
    );
  }

  const options: Array<SelectOption<string>> = [
    ...models.map((m) => ({
      value: m.id,
      label: m.label,
      badge: m.recommended === true ? { label: "Recommended", tone: "frost" as const } : undefined,
    })),
    { value: CUSTOM_MODEL_CHOICE, label: "Custom model name…", dividerBefore: models.length > 0 },
  ];
  return (
    <div data-slot="model-chooser" data-mode="list">
      <FieldLabel>Model</FieldLabel>
      <SelectDropdown
        value={chooserValue(configuredModel, models) ?? ""}
        options={options}
        ariaLabel="Model"
        placeholder="Choose a model"
        triggerClassName="w-full"
        triggerBorderColor={VISIBLE_EDGE}
        onChange={(value) => {
          if (value === CUSTOM_MODEL_CHOICE) {
            setTyped(configuredModel);
            setFreeText(true);
          } else if (value !== configuredModel) {
            onModelChange(value);
          }
        }}
      />
    </div>
  );
}
