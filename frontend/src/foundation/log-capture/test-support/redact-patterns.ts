// The redaction rules written as one regular expression each, applied in
// order. Short texts only: several of these patterns backtrack over the rest
// of the text from each position they try, so long texts take quadratic
// time. Tests compare redactLogText with this on many short texts.

const CONTROL_CHARS = /[\u0000-\u001f\u007f]/g;
const URLS = /\b(?:https?|file):\/\/\S+/gi;
const WINDOWS_PATHS = /(?:\b[A-Z]:[\\/]|\\\\)[^\s]+/gi;
const HOME_AND_TEMP_PATHS = /\/(?:Users|home|tmp|var\/tmp)\/[^\s]+/g;
const EMAILS = /\b[A-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Z0-9-]+(?:\.[A-Z0-9-]+)+\b/gi;
const RECOVERY_CODES = /\b[A-Z0-9]{4}(?:-[A-Z0-9]{4}){4}\b/gi;
const SECRET_VALUES =
  /\b(password|passphrase|recovery_?code|api_?key|access_?token|refresh_?token|auth(?:orization)?|bearer|secret)\s*[=:]\s*.*?(?=\s+[A-Za-z_][A-Za-z0-9_]*\s*[=:]|$)/gis;
const QUOTED_SECRET_MEMBERS =
  /"([A-Za-z0-9_-]*(?:password|passphrase|passwd|secret|token|api_?key|private_?key|recovery_?code|authorization|credentials?|bearer)[A-Za-z0-9_-]*|auth)"\s*:\s*(?:"(?:[^"\\]|\\.)*"?|[^\s,}\]]+)/gi;
const BEARER_TOKENS = /\bbearer\s+[^\s=:]\S*/gi;
const IDENTIFYING_VALUES =
  /\b((?:file|filename|path|url|endpoint|process|domain|title|device|hostname)|(?:session|record|recording|prompt|interaction|request|source)_?id)\s*=\s*.*?(?=\s+[A-Za-z_][A-Za-z0-9_]*=|$)/gis;
const TAILS = /\b(?:error|message|reason)\s*=.*$/gis;
const NON_PRINTABLE_ASCII = /[^\x20-\x7e]/g;
const WHITE_SPACE_RUNS = /\s+/g;

export function redactByPatterns(text: string): string {
  let out = text.replace(CONTROL_CHARS, " ");
  out = out.replace(URLS, "<redacted-url>");
  out = out.replace(WINDOWS_PATHS, "<redacted-path>");
  out = out.replace(HOME_AND_TEMP_PATHS, "<redacted-path>");
  out = out.replace(EMAILS, "<redacted-email>");
  out = out.replace(RECOVERY_CODES, "<redacted-recovery-code>");
  out = out.replace(SECRET_VALUES, (_m, key: string) => `${key.toLowerCase()}=<redacted>`);
  out = out.replace(QUOTED_SECRET_MEMBERS, (_m, key: string) => `"${key.toLowerCase()}": "<redacted>"`);
  out = out.replace(BEARER_TOKENS, "bearer=<redacted>");
  out = out.replace(IDENTIFYING_VALUES, (_m, key: string) => `${key.toLowerCase()}=<redacted>`);
  out = out.replace(TAILS, (m) => `${m.slice(0, m.indexOf("=")).toLowerCase()}=<redacted>`);
  out = out.replace(NON_PRINTABLE_ASCII, "");
  out = out.replace(WHITE_SPACE_RUNS, " ").trim();
  return out.slice(0, 2048);
}
