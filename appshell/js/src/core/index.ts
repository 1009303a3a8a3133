export { invoke, unwrapEnvelope, type InvokeArgs, type ReplyEnvelope } from "./invoke";
export { Channel, CHANNEL_PREFIX } from "./channel";
export { isAppshell, getInternals, INTERNALS_KEY, type AppshellInternals } from "./internals";
export { DRAG_REGION_ATTRIBUTE, installDragRegion, isDragTarget } from "./drag-region";

import { isAppshell } from "./internals";
import { installDragRegion } from "./drag-region";

// Inside the shell the user script has run before any module, so drag
// regions work on every page that uses the layer at all.
if (isAppshell() && typeof document !== "undefined") installDragRegion(document);
