// The recording control ("/recording-control"): a plain placeholder until its view is built.
export function RecordingControlWindow() {
  return <div data-view="recording-control" className="h-full" />;
}
