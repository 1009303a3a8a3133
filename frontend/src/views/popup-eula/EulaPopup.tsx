// The window "popup-eula" ("/popup/eula"): the licence view in the popup
// frame, taking its agreement from "eula-data" or the engine's status.
export { EulaPopup } from "./eula-popup-view";
