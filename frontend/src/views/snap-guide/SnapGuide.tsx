// The snap guide ("/snap-guide"): a plain placeholder until its view is built.
export function SnapGuide() {
  return <div data-view="snap-guide" className="h-full" />;
}
