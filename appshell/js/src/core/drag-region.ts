import { getInternals } from "./internals";
import { invoke } from "./invoke";

/** Elements carrying this attribute move their window when dragged. */
export const DRAG_REGION_ATTRIBUTE = "data-appshell-drag-region";

const INTERACTIVE = "button, a[href], input, select, textarea, summary, [role='button'], [contenteditable='true']";

/**
 * Whether a primary-button press on `target` should start a window move:
 * the target lies inside a drag region, and no button, link or field sits
 * between it and the region (those stay clickable). A region marked
 * `data-appshell-drag-region="false"` opts out.
 */
export function isDragTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const region = target.closest(`[${DRAG_REGION_ATTRIBUTE}]`);
  if (!region || region.getAttribute(DRAG_REGION_ATTRIBUTE) === "false") return false;
  const interactive = target.closest(INTERACTIVE);
  return !(interactive && region.contains(interactive));
}

const installed = new WeakSet<Document>();

/**
 * Listens for presses on drag regions in `doc` and asks the shell to move
 * the window. Installed once per document; returns a function that removes it.
 */
export function installDragRegion(doc: Document = document): () => void {
  if (installed.has(doc)) return () => {};
  installed.add(doc);
  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0 || e.detail > 1 || !isDragTarget(e.target)) return;
    const internals = getInternals();
    if (!internals) return;
    e.preventDefault();
    invoke("plugin:window|start_dragging", { label: internals.label }).catch(() => {});
  };
  doc.addEventListener("mousedown", onMouseDown);
  return () => {
    doc.removeEventListener("mousedown", onMouseDown);
    installed.delete(doc);
  };
}
