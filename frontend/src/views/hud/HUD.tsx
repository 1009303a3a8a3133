// The HUD ("/hud"): a plain placeholder until its view is built.
export function HUD() {
  return <div data-view="hud" className="h-full" />;
}
