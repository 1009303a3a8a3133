// The settings window's background: three soft frost glows over the canvas.
// The loading curtain, the consent gate, the first-run agreement and the main
// layout all stand on it.
import type { CSSProperties } from "react";

export const WINDOW_BACKGROUND: CSSProperties = Object.freeze({
  backgroundColor: "var(--color-canvas)",
  backgroundImage: [
    "radial-gradient(ellipse at 20% 50%, var(--frost-mesh-1), transparent 50%)",
    "radial-gradient(ellipse at 80% 20%, var(--frost-mesh-2), transparent 45%)",
    "radial-gradient(ellipse at 45% 80%, var(--frost-mesh-3), transparent 50%)",
  ].join(", "),
  backgroundSize: "200% 200%",
  backgroundPosition: "30% 30%",
});
