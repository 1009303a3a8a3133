// Scrolls anywhere in the page while a floating surface is open.
//
// A scroll event is dispatched at the frame after its scroll. When a press
// scrolls its target into view and opens a panel in one go (focus, a
// keyboard or a test driver scrolling the trigger into view first), that
// scroll's event arrives once the panel is already open; counted, it would
// close the panel the moment it appeared. The listener therefore counts
// scroll events only from the first frame after it was added: the events of
// earlier scrolls are dispatched before that frame's callbacks run.

/** Calls `onScroll` for every scroll in the page (capture) from the next frame on; returns the remover. */
export function listenToScrollsWhileOpen(onScroll: (e: Event) => void): () => void {
  let counting = false;
  const frame = requestAnimationFrame(() => {
    counting = true;
  });
  const listener = (e: Event) => {
    if (counting) onScroll(e);
  };
  window.addEventListener("scroll", listener, true);
  return () => {
    cancelAnimationFrame(frame);
    window.removeEventListener("scroll", listener, true);
  };
}
