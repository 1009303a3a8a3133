// The entry script of every window's page. Log capture starts first, so
// that everything the view does from its first line on is captured; then the
// router loads and mounts this window's view. A view that fails to load
// surfaces as an unhandled rejection, which log capture records.
import "./styles/index.css";
import { startLogCapture } from "./foundation/log-capture";
import { mountWindowRoot } from "./foundation/router";

startLogCapture();
void mountWindowRoot();
