// The dedicated recording control's window, looked up before the settings
// window announces that it is wanted. The manifest creates it hidden at
// start-up; creating it again when it is missing comes with the popup
// orchestration (ensureRecordingControlWindow).
import { RECORDING_CONTROL_WINDOW_LABEL } from "../../../foundation/bus";

export async function ensureRecordingControlWindow(): Promise<unknown | null> {
  try {
    const { Window } = await import("@appshell/window");
    return await Window.getByLabel(RECORDING_CONTROL_WINDOW_LABEL);
  } catch {
    return null;
  }
}
