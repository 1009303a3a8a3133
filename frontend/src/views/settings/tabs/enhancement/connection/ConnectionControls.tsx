// The connection card's controls: the provider list and its sign-up link on
// the left; the key, base URL or endpoint on the right; below them the
// provider's model and what its endpoint must be.
import { useId, type ReactNode } from "react";
import { open as openInBrowser } from "@appshell/shell";
import type { EnhancementModel } from "../../../../../foundation/api";
import {
  CHAT_COMPLETIONS_REFERENCE_URL,
  CLOUD_MODEL_PROVIDERS,
  CUSTOM_BASE_URL_EXAMPLE,
  DEFAULT_OLLAMA_ENDPOINT,
  DEFAULT_OLLAMA_MODEL,
  PROVIDER_SIGNUP_LINKS,
  isLoopbackEndpoint,
} from "../providers";
import { ApiKeyField, FIELD_CLASSES, FieldLabel, LINK_BUTTON_CLASSES } from "./ApiKeyField";
import { CloudModelChooser } from "./CloudModelChooser";
import { ProviderPicker, type ProviderPickerProps } from "./ProviderPicker";
import type { ApiKeyFieldState } from "./use-api-key-field";
import type { EndpointFieldName, EndpointFields } from "./use-endpoint-fields";

export const ENDPOINT_RULE = "Use HTTPS for remote servers. HTTP is allowed only for a server on this device.";

/** Opens a page in the browser; outside the desktop shell nothing happens. */
export function openExternal(url: string): void {
  openInBrowser(url).catch(() => undefined);
}

export function ExternalLink({ url, children, className }: { url: string; children: ReactNode; className?: string }) {
  return (
    <a
      href={url}
      target="_blank"
      rel="noreferrer noopener"
      onClick={(e) => {
        e.preventDefault();
        openExternal(url);
      }}
      className={className ?? LINK_BUTTON_CLASSES}
    >
      {children}
    </a>
  );
}

function TextField({
  name,
  label,
  placeholder,
  fields,
}: {
  name: EndpointFieldName;
  label: string;
  placeholder: string;
  fields: EndpointFields;
}) {
  const id = useId();
  return (
    <div>
      <FieldLabel htmlFor={id}>{label}</FieldLabel>
      <input
        id={id}
        type="text"
        value={fields.texts[name]}
        placeholder={placeholder}
        aria-label={label}
        autoComplete="off"
        spellCheck={false}
        onChange={(e) => fields.change(name, e.target.value)}
        onBlur={() => fields.leave(name)}
        className={FIELD_CLASSES}
      />
    </div>
  );
}

export interface ConnectionControlsProps {
  /** The effective provider. */
  provider: string;
  picker: ProviderPickerProps;
  keyField: ApiKeyFieldState;
  fields: EndpointFields;
  cloudModels: { provider: string; models: EnhancementModel[] };
  configuredCloudModel: string;
  onCloudModelChange: (model: string) => void;
  /** What stands under the provider list for the on-device model. */
  localModelSection?: ReactNode;
  /** What stands under the grid for the on-device model (its "Model" dropdown and lines). */
  localModelBelow?: ReactNode;
}

export function ConnectionControls({
  provider,
  picker,
  keyField,
  fields,
  cloudModels,
  configuredCloudModel,
  onCloudModelChange,
  localModelSection,
  localModelBelow,
}: ConnectionControlsProps) {
  const signup = PROVIDER_SIGNUP_LINKS[provider];
  const cloud = CLOUD_MODEL_PROVIDERS.includes(provider);
  return (
    <div data-slot="connection-controls">
      <div className="grid grid-cols-[150px_minmax(0,1fr)] items-start gap-x-4 gap-y-2">
        <div className="min-w-0">
          <FieldLabel>Provider</FieldLabel>
          <ProviderPicker {...picker} />
          {signup && (
            <div className="mt-1.5">
              <ExternalLink url={signup.url}>{`${signup.label} →`}</ExternalLink>
            </div>
          )}
          {provider === "local" && localModelSection}
        </div>
        <div className="min-w-0">
          {provider === "custom" && <TextField name="customBaseUrl" label="Base URL" placeholder={CUSTOM_BASE_URL_EXAMPLE} fields={fields} />}
          {provider === "ollama" && <TextField name="ollamaEndpoint" label="Endpoint" placeholder={DEFAULT_OLLAMA_ENDPOINT} fields={fields} />}
          {cloud && <ApiKeyField field={keyField} />}
        </div>
      </div>
      {(provider === "custom" || provider === "ollama") && <p className="mt-2 text-[12px] leading-snug text-steel">{ENDPOINT_RULE}</p>}
      {provider === "ollama" && (
        <div className="mt-3 space-y-2">
          <p className="text-[12px] leading-snug text-steel">
            {isLoopbackEndpoint(fields.texts.ollamaEndpoint)
              ? "Server on this device; may use cloud models"
              : "Processing depends on the server and model"}
          </p>
          <TextField name="ollamaModel" label="Model" placeholder={DEFAULT_OLLAMA_MODEL} fields={fields} />
        </div>
      )}
      {provider === "custom" && (
        <div className="mt-2 space-y-3">
          <ExternalLink url={CHAT_COMPLETIONS_REFERENCE_URL}>OpenAI-compatible Chat Completions</ExternalLink>
          <TextField name="customModel" label="Model" placeholder="google/gemini-3.1-flash-lite" fields={fields} />
          <ApiKeyField field={keyField} />
        </div>
      )}
      {provider === "local" && localModelBelow && <div className="mt-3">{localModelBelow}</div>}
      {cloud && (
        <div className="mt-3">
          <CloudModelChooser
            listKey={`${provider}:${cloudModels.provider}:${cloudModels.models.length}`}
            configuredModel={configuredCloudModel}
            models={cloudModels.provider === provider ? cloudModels.models : []}
            onModelChange={onCloudModelChange}
          />
        </div>
      )}
    </div>
  );
}
