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
