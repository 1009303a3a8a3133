// The settings window ("/"): its page root is the licence consent gate.
import { EulaConsentGate } from "./EulaConsentGate";

export default EulaConsentGate;
