// Whether the engine sees a screen reader; polled by the HUD windows.

import { apiRequest, engineUrl } from "./request";

/** GET /api/accessibility/screen-reader, never logged; {active}. */
export function getScreenReaderStatus(): Promise<{ active: boolean }> {
  return apiRequest<{ active: boolean }>(engineUrl("/api/accessibility/screen-reader"));
}
