export function App() {
  return (
    <main className="p-6 font-sans">
      <h1 className="text-lg font-semibold">Talvenquirrel</h1>
      <p data-testid="window-path">{window.location.pathname}</p>
    </main>
  );
}
