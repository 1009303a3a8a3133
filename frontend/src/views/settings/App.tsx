// The settings window ("/"): a plain placeholder until its view is built.
export default function EulaConsentGate() {
  return (
    <main data-view="settings" className="h-full bg-canvas p-6 font-body text-slate">
      <h1 className="font-display text-lg font-semibold">Talvenquirrel</h1>
      <p className="text-steel">Settings</p>
    </main>
  );
}
