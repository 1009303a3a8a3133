// When the window is calm enough for an announcement: the root gathers what
// it knows, this decides.
export interface OfferGateInput {
  /** The engine's `setup_completed` is exactly true. */
  setupCompleted: boolean;
  /** The root's config arrived long enough ago. */
  settled: boolean;
  /** The event socket is up. */
  connected: boolean;
  /** No popup window is shown nor was asked to show a moment ago. */
  popupsHidden: boolean;
  /** Lockdown Mode's state is known and off. */
  lockdownKnown: boolean;
  lockdownEnabled: boolean;
  /** The engine arms, records or transcribes. */
  dictating: boolean;
  /** One of the root's own dialogs or overlays is open (agreement, model download or switch, language picker, …). */
  rootDialogOpen: boolean;
  /** Any other modal dialog of the window (a tab's wizard or question) is on screen. */
  modalDialogOpen: boolean;
}

export function offerGatesClear(g: OfferGateInput): boolean {
  return (
    g.setupCompleted &&
    g.settled &&
    g.connected &&
    g.popupsHidden &&
    g.lockdownKnown &&
    !g.lockdownEnabled &&
    !g.dictating &&
    !g.rootDialogOpen &&
    !g.modalDialogOpen
  );
}
