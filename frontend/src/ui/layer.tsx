// Where floating parts (dropdown panels, tooltips) are portalled: the page's
// body, or the open dialog's overlay, so that a dialog's focus trap and
// stacking take them in.
import { createContext, useContext } from "react";

export const LayerRootContext = createContext<HTMLElement | null>(null);

export function useLayerRoot(): HTMLElement | null {
  return useContext(LayerRootContext);
}
