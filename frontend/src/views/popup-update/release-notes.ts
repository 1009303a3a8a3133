// Release notes as the update popup shows them: a small line-based form with
// headings, bullet lists and bold runs. The notes come from the release feed,
// so they become plain text pieces only; nothing in them is ever read as
// markup or turned into a link.

/** A piece of text, bold or not. */
export interface TextRun {
  text: string;
  bold: boolean;
}

export type NotesBlock =
  | { kind: "heading"; text: string }
  | { kind: "paragraph"; runs: TextRun[] }
  | { kind: "list"; items: TextRun[][] };

/** Notes longer than a person would read in the popup are cut after this many characters… */
export const RELEASE_NOTES_MAX_CHARS = 20_000;
/** …or this many lines, whichever comes first. */
export const RELEASE_NOTES_MAX_LINES = 400;

/** How far back from the limit a cut looks for the end of a line. */
const CUT_AT_LINE_WITHIN = 1_000;

/**
 * The notes as the popup shows them: at most the limits above, cut at the end
 * of a line where one ends shortly before the limit, and never inside a
 * character.
 */
export function cutReleaseNotes(body: string): { text: string; cut: boolean } {
  let end = Math.min(body.length, RELEASE_NOTES_MAX_CHARS);
  let lines = 0;
  for (let at = body.indexOf("\n"); at !== -1 && at < end; at = body.indexOf("\n", at + 1)) {
    if (++lines === RELEASE_NOTES_MAX_LINES) {
      end = at;
      break;
    }
  }
  if (end === body.length || !/\S/.test(body.slice(end))) return { text: body, cut: false };
  const lineEnd = body.lastIndexOf("\n", end);
  if (lineEnd > 0 && lineEnd >= end - CUT_AT_LINE_WITHIN) end = lineEnd;
  // a surrogate pair stays whole
  const last = body.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return { text: body.slice(0, end), cut: true };
}

const BULLET = /^[-*]\s+/;
const HEADING = /^#{1,6}\s+/;
const BOLD = /\*\*([^*]+)\*\*/g;

/** Text with runs wrapped in double asterisks (no asterisk inside) marked bold. */
export function textRuns(text: string): TextRun[] {
  const runs: TextRun[] = [];
  let at = 0;
  for (const match of text.matchAll(BOLD)) {
    if (match.index > at) runs.push({ text: text.slice(at, match.index), bold: false });
    runs.push({ text: match[1]!, bold: true });
    at = match.index + match[0].length;
  }
  if (at < text.length) runs.push({ text: text.slice(at), bold: false });
  return runs;
}

export function parseReleaseNotes(body: string): NotesBlock[] {
  const blocks: NotesBlock[] = [];
  let list: TextRun[][] | null = null;
  const closeList = () => {
    if (list) blocks.push({ kind: "list", items: list });
    list = null;
  };
  for (const raw of body.split("\n")) {
    const line = raw.trim();
    if (line === "") {
      closeList();
      continue;
    }
    const bullet = BULLET.exec(line);
    if (bullet) {
      (list ??= []).push(textRuns(line.slice(bullet[0].length)));
      continue;
    }
    closeList();
    const heading = HEADING.exec(line);
    if (heading) blocks.push({ kind: "heading", text: line.slice(heading[0].length) });
    else blocks.push({ kind: "paragraph", runs: textRuns(line) });
  }
  closeList();
  return blocks;
}
