// The privacy notice the engine composes for a connection, checked and laid
// out without a DOM: a notice is shown only when its lines are exactly its
// text and it carries a token, and the lines become heading, intro, a framed
// box, sub-headings, paragraphs and links.
import type { ConsentContext } from "../../../foundation/api";

export const CONSENT_SECTION_HEADINGS: readonly string[] = Object.freeze([
  "What is sent",
  "Before using Gemini",
  "Saved keys",
  "Your choice",
]);

/** The maker's privacy policy, the one address in the notice's own lines that becomes a link. */
export const PRIVACY_POLICY_URL = "https://talvenquirrel.invalid/privacy";
export const PRIVACY_POLICY_LINE = `Talvenquirrel privacy policy: ${PRIVACY_POLICY_URL}`;

export interface ConsentRequest {
  provider: string;
  endpoint?: string;
  model?: string;
}

/** What the dialog asks the engine for: the provider, its model when set, and for Custom and Ollama the endpoint. */
export function consentRequest(options: {
  provider: string;
  model?: string | null;
  ollamaEndpoint?: string | null;
  customBaseUrl?: string | null;
}): ConsentRequest {
  const request: ConsentRequest = { provider: options.provider };
  const endpoint =
    options.provider === "custom" ? options.customBaseUrl : options.provider === "ollama" ? options.ollamaEndpoint : undefined;
  if (typeof endpoint === "string") request.endpoint = endpoint;
  if (typeof options.model === "string") request.model = options.model;
  return request;
}

export const requestKey = (r: ConsentRequest) =>
  JSON.stringify({ provider: r.provider, endpoint: r.endpoint, model: r.model });

const isText = (v: unknown): v is string => typeof v === "string";

/** The reply as a notice that may be shown, or null when it is malformed. */
export function acceptedContext(reply: unknown): ConsentContext | null {
  if (typeof reply !== "object" || reply === null) return null;
  const r = reply as Record<string, unknown>;
  if (!Array.isArray(r.lines) || !r.lines.every(isText)) return null;
  if (!isText(r.dialog_body_text) || r.lines.join("\n") !== r.dialog_body_text) return null;
  if (!isText(r.context_token) || r.context_token === "") return null;
  const links = Array.isArray(r.links)
    ? r.links.filter((l): l is { label: string; url: string } => typeof l === "object" && l !== null && isText(l.label) && isText(l.url))
    : [];
  return {
    ...(reply as ConsentContext),
    provider: isText(r.provider) ? r.provider : "",
    endpoint: isText(r.endpoint) ? r.endpoint : null,
    model: isText(r.model) ? r.model : null,
    links,
  };
}

/** A link is made only of a web address. */
export function isWebUrl(url: string): boolean {
  try {
    const u = new URL(url);
    return u.protocol === "https:" || u.protocol === "http:";
  } catch {
    return false;
  }
}

export type NoticeBlock =
  | { kind: "heading"; text: string }
  | { kind: "paragraph"; text: string; lead: boolean }
  | { kind: "policy"; label: string; url: string };

export interface NoticeLayout {
  heading: string;
  intro: string | null;
  boxed: string[];
  blocks: NoticeBlock[];
  links: Array<{ label: string; url: string }>;
}

export function noticeLayout(context: ConsentContext): NoticeLayout {
  const lines = context.lines;
  const linkLines = new Set(context.links.map((l) => `${l.label}: ${l.url}`));
  const blocks: NoticeBlock[] = [];
  let leadGiven = false;
  for (const line of lines.slice(4)) {
    if (linkLines.has(line)) continue;
    if (line === PRIVACY_POLICY_LINE) {
      blocks.push({ kind: "policy", label: "Talvenquirrel privacy policy", url: PRIVACY_POLICY_URL });
    } else if (CONSENT_SECTION_HEADINGS.includes(line)) {
      blocks.push({ kind: "heading", text: line });
    } else {
      blocks.push({ kind: "paragraph", text: line, lead: !leadGiven });
      leadGiven = true;
    }
  }
  return {
    heading: lines[0] ?? "Privacy notice",
    intro: lines[1] ?? null,
    boxed: lines.slice(2, 4),
    blocks,
    links: context.links,
  };
}
