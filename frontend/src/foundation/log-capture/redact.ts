// Redaction of one console text before it becomes a log line. Every rule is
// applied to every occurrence, in this order; the result is printable ASCII,
// single-spaced and at most LOG_LINE_MAX_BYTES long.
//
// Redaction runs on the page's main thread for every console argument, so it
// must take time in proportion to the text's length, whatever the text. The
// simple rules are single regular expressions that never look back over what
// they passed. The rules for e-mail addresses, secret values, quoted secret
// members and identifying values are scanners instead: written as one
// pattern each, a backtracking engine would rescan the rest of the text from
// every position it tries (a long run of blanks after a secret, a long run of
// address characters with no "@", a long quoted name made of key words).
// Each scanner finds exactly the matches its pattern, given beside it, finds.
//
// Values that run "up to the next name=value pair" may span line separators
// (U+2028/U+2029, which survive the control-character step), so that such a
// separator cannot end a match early and leave a secret behind.

export const LOG_LINE_MAX_BYTES = 2048;

const CONTROL_CHARS = /[\u0000-\u001f\u007f]/g;
const URLS = /\b(?:https?|file):\/\/\S+/gi;
const WINDOWS_PATHS = /(?:\b[A-Z]:[\\/]|\\\\)[^\s]+/gi;
// Case-sensitive on purpose: "/Users", "/home", "/tmp" and "/var/tmp" only.
const HOME_AND_TEMP_PATHS = /\/(?:Users|home|tmp|var\/tmp)\/[^\s]+/g;
const RECOVERY_CODES = /\b[A-Z0-9]{4}(?:-[A-Z0-9]{4}){4}\b/gi;
// A bare "Bearer <token>" (no "=" or ":" after the word).
const BEARER_TOKENS = /\bbearer\s+[^\s=:]\S*/gi;
const TAILS = /\b(?:error|message|reason)\s*=.*$/gis;
const NON_PRINTABLE_ASCII = /[^\x20-\x7e]/g;
const WHITE_SPACE_RUNS = /\s+/g;

// ---- helpers of the scanners ----

const WORD_CHAR = /[A-Za-z0-9_]/;
const isWordAt = (text: string, i: number): boolean => i >= 0 && i < text.length && WORD_CHAR.test(text[i]!);
const isWordBoundary = (text: string, i: number): boolean => isWordAt(text, i - 1) !== isWordAt(text, i);

const WHITE_SPACE_RUN = /\s*/y;
const NEXT_WHITE_SPACE = /\s/g;

/** The end of the run of white space (as \s reads it) that starts at `from`. */
function skipWhiteSpace(text: string, from: number): number {
  WHITE_SPACE_RUN.lastIndex = from;
  WHITE_SPACE_RUN.exec(text);
  return WHITE_SPACE_RUN.lastIndex;
}


// ---- e-mail addresses ----
// \b[A-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Z0-9-]+(?:\.[A-Z0-9-]+)+\b (ignoring case)
//
// A match holds exactly one "@", and the address characters before it are
// the run of such characters that ends at that "@" (the "@" is not one of
// them). So each "@" is tried once: the match starts at the first word
// boundary of that run, and the domain pattern, which cannot cross an "@",
// is tried once after it.

const ADDRESS_CHAR = /[A-Z0-9.!#$%&'*+/=?^_`{|}~-]/i;
const DOMAIN = /[A-Z0-9-]+(?:\.[A-Z0-9-]+)+\b/iy;

function redactEmails(text: string): string {
  let out = "";
  let copied = 0;
  let searchFrom = 0; // where the previous match ended
  for (let at = text.indexOf("@"); at !== -1; at = text.indexOf("@", at + 1)) {
    let runStart = at;
    while (runStart > searchFrom && ADDRESS_CHAR.test(text[runStart - 1]!)) runStart--;
    let start = runStart;
    while (start < at && !isWordBoundary(text, start)) start++;
    if (start === at) continue;
    DOMAIN.lastIndex = at + 1;
    if (!DOMAIN.test(text)) continue;
    out += text.slice(copied, start) + "<redacted-email>";
    copied = searchFrom = DOMAIN.lastIndex;
  }
  return copied === 0 ? text : out + text.slice(copied);
}

// ---- secret and identifying values ----
// \b(<key>)\s*<separator>\s*.*?(?=\s+[A-Za-z_][A-Za-z0-9_]*<name end>|$)
// with "." matching every character.
//
// The value ends before the first run of white space that is followed by a
// name and its separator, or at the end of the text. Every position inside
// one run of white space sees the same name after the run, so each run is
// looked at once, and the name after it once.

interface KeyedValueRule {
  /** The key and its separator, with the blanks around them: global, ignoring case. */
  key: RegExp;
  /** Whether blanks may stand between the next name and its separator. */
  blanksBeforeSeparator: boolean;
  /** The characters that separate a name from its value. */
  separators: string;
}

const SECRET_VALUES: KeyedValueRule = {
  key: /\b(password|passphrase|recovery_?code|api_?key|access_?token|refresh_?token|auth(?:orization)?|bearer|secret)\s*[=:]\s*/gi,
  blanksBeforeSeparator: true,
  separators: "=:",
};

const IDENTIFYING_VALUES: KeyedValueRule = {
  key: /\b((?:file|filename|path|url|endpoint|process|domain|title|device|hostname)|(?:session|record|recording|prompt|interaction|request|source)_?id)\s*=\s*/gi,
  blanksBeforeSeparator: false,
  separators: "=",
};

const NAME = /[A-Za-z_][A-Za-z0-9_]*/y;

/**
 * Does a name and its separator start at `at`? A shorter name is followed
 * by a name character, never by a blank or a separator, so only the whole
 * run of name characters needs trying.
 */
function nameAndSeparatorAt(text: string, at: number, rule: KeyedValueRule): boolean {
  NAME.lastIndex = at;
  if (!NAME.test(text)) return false;
  const separator = rule.blanksBeforeSeparator ? skipWhiteSpace(text, NAME.lastIndex) : NAME.lastIndex;
  return separator < text.length && rule.separators.includes(text[separator]!);
}

function valueEnd(text: string, from: number, rule: KeyedValueRule): number {
  let at = from;
  for (;;) {
    NEXT_WHITE_SPACE.lastIndex = at;
    const blank = NEXT_WHITE_SPACE.exec(text);
    if (blank === null) return text.length;
    const afterRun = skipWhiteSpace(text, blank.index);
    if (nameAndSeparatorAt(text, afterRun, rule)) return blank.index;
    at = afterRun;
  }
}

function redactKeyedValues(text: string, rule: KeyedValueRule): string {
  let out = "";
  let copied = 0;
  rule.key.lastIndex = 0;
  for (let match = rule.key.exec(text); match !== null; match = rule.key.exec(text)) {
    const end = valueEnd(text, rule.key.lastIndex, rule);
    out += `${text.slice(copied, match.index)}${match[1]!.toLowerCase()}=<redacted>`;
    copied = rule.key.lastIndex = end;
  }
  return copied === 0 ? text : out + text.slice(copied);
}

// ---- quoted secret members ----
// Secrets in JSON text, which the secret-value rule misses because a quote
// stands between the name and the colon: "api_key": "…", "token": "…" and
// the like.
// "([A-Za-z0-9_-]*(?:<key word>)[A-Za-z0-9_-]*|auth)"\s*:\s*(?:"(?:[^"\\]|\\.)*"?|[^\s,}\]]+)
// (ignoring case)
//
// The name is the whole run of name characters after an opening quote (a
// quote is not one of them), so each quote is tried once: read the run,
// check it for a key word, then match the rest at its closing quote.

const MEMBER_NAME = /[A-Za-z0-9_-]*/y;
const SECRET_KEY_WORD =
  /password|passphrase|passwd|secret|token|api_?key|private_?key|recovery_?code|authorization|credentials?|bearer/i;
const MEMBER_VALUE = /"\s*:\s*(?:"(?:[^"\\]|\\.)*"?|[^\s,}\]]+)/y;

function redactQuotedSecretMembers(text: string): string {
  let out = "";
  let copied = 0;
  for (let quote = text.indexOf('"'); quote !== -1; quote = text.indexOf('"', quote + 1)) {
    MEMBER_NAME.lastIndex = quote + 1;
    MEMBER_NAME.exec(text);
    const nameEnd = MEMBER_NAME.lastIndex;
    const name = text.slice(quote + 1, nameEnd);
    if (name.toLowerCase() !== "auth" && !SECRET_KEY_WORD.test(name)) continue;
    MEMBER_VALUE.lastIndex = nameEnd;
    if (!MEMBER_VALUE.test(text)) continue;
    out += `${text.slice(copied, quote)}"${name.toLowerCase()}": "<redacted>"`;
    copied = MEMBER_VALUE.lastIndex;
    quote = copied - 1;
  }
  return copied === 0 ? text : out + text.slice(copied);
}

/** Redacts one text for the log (see the rules above). */
export function redactLogText(text: string): string {
  let out = text.replace(CONTROL_CHARS, " ");
  out = out.replace(URLS, "<redacted-url>");
  out = out.replace(WINDOWS_PATHS, "<redacted-path>");
  out = out.replace(HOME_AND_TEMP_PATHS, "<redacted-path>");
  out = redactEmails(out);
  out = out.replace(RECOVERY_CODES, "<redacted-recovery-code>");
  out = redactKeyedValues(out, SECRET_VALUES);
  out = redactQuotedSecretMembers(out);
  out = out.replace(BEARER_TOKENS, "bearer=<redacted>");
  out = redactKeyedValues(out, IDENTIFYING_VALUES);
  out = out.replace(TAILS, (m) => `${m.slice(0, m.indexOf("=")).toLowerCase()}=<redacted>`);
  out = out.replace(NON_PRINTABLE_ASCII, "");
  out = out.replace(WHITE_SPACE_RUNS, " ").trim();
  // Only printable ASCII is left, so characters and bytes are the same.
  return out.slice(0, LOG_LINE_MAX_BYTES);
}
