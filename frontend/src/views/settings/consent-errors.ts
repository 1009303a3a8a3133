// Texts for the engine's error codes around provider connections and
// settings saves. Shared by the window root's save-failure message, the
// consent dialog and the prompt tester, each with its own default text.

export const CONSENT_ERROR_DEFAULT = "Could not load the privacy notice. Try again.";

export const CONSENT_ERROR_MESSAGES: Readonly<Record<string, string>> = Object.freeze({
  consent_changed: "Connection settings changed. Review the updated privacy notice.",
  consent_required: "Review the privacy notice before using this connection.",
  enhancement_disabled: "Turn on Enhancement to test prompts or check the connection.",
  endpoint_https_required: "Remote endpoints require HTTPS. Update the endpoint to continue.",
  invalid_endpoint: "Enter a valid HTTP or HTTPS endpoint without a username, password, query or fragment.",
  local_endpoint_not_loopback: "Local models require a server on this device. Use Custom for a remote endpoint.",
  secure_storage_failed: "Could not save the key securely. Your saved settings were not changed. Try again.",
  consent_store_unavailable: "Could not read or save permission. Try again. No request was sent.",
  consent_documents_unavailable:
    "The privacy documents are unavailable. Restore or reinstall the app to review this connection.",
});

/** The text for an error's `errorCode` (as the engine client sets it), else the default text. */
export function consentErrorMessage(error: unknown, defaultText: string = CONSENT_ERROR_DEFAULT): string {
  const code =
    typeof error === "object" && error !== null ? (error as { errorCode?: unknown }).errorCode : undefined;
  if (typeof code === "string" && Object.prototype.hasOwnProperty.call(CONSENT_ERROR_MESSAGES, code)) {
    return CONSENT_ERROR_MESSAGES[code]!;
  }
  return defaultText;
}
