export declare const SOURCE_PATH: string;
export declare const OUTPUT_PATH: string;
export type SummaryBlock = { kind: "title" | "version" | "heading" | "paragraph" | "bullet"; text: string };
export declare function parseSummary(text: string): SummaryBlock[];
export declare function textWidth(text: string, font: "F1" | "F2", size: number): number;
export declare function wrap(text: string, font: "F1" | "F2", size: number, width: number): string[];
export declare function layoutPage(blocks: SummaryBlock[]): string;
export declare function buildSummaryPdf(sourceText: string): Uint8Array;
