// The privacy guard of the agent messages: the windows must never receive an
// agent's working directory, raw session or turn identifiers, tool input or
// window handles, so a message that carries such a member name anywhere is
// refused whole.

export const PRIVATE_AGENT_KEYS: readonly string[] = [
  "agent_session_id",
  "cwd",
  "hwnd",
  "internal_route",
  "prompt_id",
  "provider_session_id",
  "raw_id",
  "raw_session_id",
  "route_key",
  "session_id",
  "source_id",
  "source_key",
  "tool_input",
  "turn_id",
  "working_directory",
];

const privateKeys: ReadonlySet<string> = new Set(PRIVATE_AGENT_KEYS);

// Trimmed with the Unicode white space and U+FEFF: stripping more than
// strictly needed can only refuse more names, never let one through.
const EDGE_SPACE = /^[\p{White_Space}\uFEFF]+|[\p{White_Space}\uFEFF]+$/gu;

/** A member name as the guard compares it: trimmed, lower-cased, "-" read as "_". */
export function normalizeMemberName(name: string): string {
  return name.replace(EDGE_SPACE, "").toLowerCase().replaceAll("-", "_");
}

// Most member names are already lower-case snake case: those need no work.
function isNormalName(name: string): boolean {
  for (let i = 0; i < name.length; i++) {
    const c = name.charCodeAt(i);
    if (!((c >= 0x61 && c <= 0x7a) || (c >= 0x30 && c <= 0x39) || c === 0x5f)) return false;
  }
  return true;
}

const isPrivateName = (name: string) => privateKeys.has(isNormalName(name) ? name : normalizeMemberName(name));

/**
 * True when any object inside the value, at any depth (objects in arrays and
 * free-named members of answer maps included), has a private member name.
 * Values are never read as text. Walks iteratively: a parsed frame can nest
 * far deeper than the call stack allows.
 */
export function containsPrivateKey(value: unknown): boolean {
  const pending: unknown[] = [value];
  while (pending.length > 0) {
    const current = pending.pop();
    if (typeof current !== "object" || current === null) continue;
    if (Array.isArray(current)) {
      for (const element of current) {
        if (typeof element === "object" && element !== null) pending.push(element);
      }
      continue;
    }
    for (const name of Object.keys(current)) {
      if (isPrivateName(name)) return true;
      const member = (current as Record<string, unknown>)[name];
      if (typeof member === "object" && member !== null) pending.push(member);
    }
  }
  return false;
}
