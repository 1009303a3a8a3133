#!/usr/bin/env node
// Builds public/hipaa-summary.pdf, the one-page "Lockdown Mode and HIPAA"
// summary, from hipaa-summary.txt beside this script. A small PDF writer of
// our own: one Letter page, the standard Helvetica faces (nothing embedded),
// text wrapped by the faces' metrics, no dates, so the same source always
// gives the same bytes. Run after editing the text:
//   node scripts/hipaa-summary.mjs
//
// Source format: "# " the title, the next line the version line, "## " a
// section heading, "- " a bullet, any other line a paragraph. Printable
// ASCII only.
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const SOURCE_PATH = join(here, "hipaa-summary.txt");
export const OUTPUT_PATH = join(here, "..", "public", "hipaa-summary.pdf");

// Advance widths (1/1000 em) of the printable ASCII characters 32..126.
const HELVETICA = [
  278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556, 556, 556, 556,
  556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
  667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556,
  556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,
];
const HELVETICA_BOLD = [
  278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556, 556, 556, 556,
  556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,
  667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611,
  611, 278, 278, 556, 278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584,
];
const BULLET_WIDTH = 350; // WinAnsi 0x95 in both faces

const PAGE = { width: 612, height: 792, margin: 54 };
const STYLE = {
  title: { font: "F2", size: 20, lead: 24 },
  version: { font: "F1", size: 9, lead: 12 },
  heading: { font: "F2", size: 11.5, lead: 15 },
  body: { font: "F1", size: 9.5, lead: 12.6 },
};
const INK = "0.149 0.220 0.286 rg"; // slate
const MUTED = "0.376 0.486 0.592 rg"; // steel
const ACCENT = "0.333 0.565 0.769 RG"; // frost, stroke

/** The source as blocks: {kind: "title"|"version"|"heading"|"paragraph"|"bullet", text}. */
export function parseSummary(text) {
  const blocks = [];
  const lines = text.split("\n").map((l) => l.trimEnd());
  lines.forEach((line, i) => {
    if (line === "") return;
    if (!/^[\x20-\x7e]*$/.test(line)) throw new Error(`line ${i + 1}: only printable ASCII is supported`);
    if (line.startsWith("## ")) blocks.push({ kind: "heading", text: line.slice(3) });
    else if (line.startsWith("# ")) blocks.push({ kind: "title", text: line.slice(2) });
    else if (line.startsWith("- ")) blocks.push({ kind: "bullet", text: line.slice(2) });
    else if (blocks.length === 1 && blocks[0].kind === "title") blocks.push({ kind: "version", text: line });
    else blocks.push({ kind: "paragraph", text: line });
  });
  if (blocks[0]?.kind !== "title") throw new Error("the summary must start with its title");
  return blocks;
}

export function textWidth(text, font, size) {
  const widths = font === "F2" ? HELVETICA_BOLD : HELVETICA;
  let units = 0;
  for (const ch of text) units += widths[ch.charCodeAt(0) - 32];
  return (units * size) / 1000;
}

/** Greedy word wrap within `width` points. */
export function wrap(text, font, size, width) {
  const lines = [];
  let line = "";
  for (const word of text.split(/\s+/).filter(Boolean)) {
    const next = line ? `${line} ${word}` : word;
    if (line && textWidth(next, font, size) > width) {
      lines.push(line);
      line = word;
    } else {
      line = next;
    }
  }
  if (line) lines.push(line);
  return lines;
}

const escapeText = (s) => s.replace(/\\/g, "\\\\").replace(/\(/g, "\\(").replace(/\)/g, "\\)");
const num = (n) => String(Math.round(n * 100) / 100);

/** The page's drawing operators; throws when the text does not fit on one page. */
export function layoutPage(blocks) {
  const { width, height, margin } = PAGE;
  const inner = width - 2 * margin;
  const ops = [];
  let y = height - margin;
  const text = (s, style, x, color = INK) => {
    ops.push(`BT ${color} /${style.font} ${num(style.size)} Tf 1 0 0 1 ${num(x)} ${num(y)} Tm (${escapeText(s)}) Tj ET`);
  };
  for (const block of blocks) {
    switch (block.kind) {
      case "title":
        y -= STYLE.title.size;
        text(block.text, STYLE.title, margin);
        y -= STYLE.title.lead - STYLE.title.size + 2;
        break;
      case "version":
        y -= STYLE.version.size;
        text(block.text, STYLE.version, margin, MUTED);
        y -= 9;
        ops.push(`${ACCENT} 0.8 w ${num(margin)} ${num(y)} m ${num(width - margin)} ${num(y)} l S`);
        y -= 6;
        break;
      case "heading":
        y -= 9 + STYLE.heading.size;
        text(block.text, STYLE.heading, margin);
        y -= STYLE.heading.lead - STYLE.heading.size;
        break;
      case "paragraph":
        for (const line of wrap(block.text, "F1", STYLE.body.size, inner)) {
          y -= STYLE.body.lead;
          text(line, STYLE.body, margin);
        }
        y -= 3;
        break;
      case "bullet": {
        const indent = 14;
        const lines = wrap(block.text, "F1", STYLE.body.size, inner - indent);
        lines.forEach((line, i) => {
          y -= STYLE.body.lead;
          if (i === 0) {
            ops.push(`BT ${ACCENT.replace(" RG", " rg")} /F1 ${num(STYLE.body.size)} Tf 1 0 0 1 ${num(margin + 3)} ${num(y)} Tm (\\225) Tj ET`);
          }
          text(line, STYLE.body, margin + indent);
        });
        y -= 2;
        break;
      }
    }
  }
  if (y < margin) throw new Error(`the summary runs ${Math.ceil(margin - y)} pt past the page`);
  return ops.join("\n") + "\n";
}

/** A complete single-page PDF 1.4 file. */
export function buildSummaryPdf(sourceText) {
  const blocks = parseSummary(sourceText);
  const title = blocks[0].text;
  const content = layoutPage(blocks);
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${PAGE.width} ${PAGE.height}] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> /Contents 6 0 R >>`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
    `<< /Length ${Buffer.byteLength(content, "latin1")} >>\nstream\n${content}endstream`,
    `<< /Title (${escapeText(title)}) /Author (Quessel Technologies Inc.) /Subject (Talvenquirrel Lockdown Mode) >>`,
  ];
  let out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out, "latin1"));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, "latin1");
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R /Info ${objects.length} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new Uint8Array(Buffer.from(out, "latin1"));
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const pdf = buildSummaryPdf(readFileSync(SOURCE_PATH, "utf8"));
  writeFileSync(OUTPUT_PATH, pdf);
  console.log(`public/hipaa-summary.pdf (${pdf.length} bytes)`);
}
