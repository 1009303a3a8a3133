// Test double of the shell for Vitest (jsdom) and browser tests. Install
// with `mockWindows` and/or `mockIPC`; remove with `clearMocks` (e.g. in
// afterEach). The double answers events itself, keeps a table of windows
// that answers the window commands, and passes every other command to the
// handler given to `mockIPC`.
import { installMockInternals, type MockConfig, type MockControl, type MockHandler, type MockWindow } from "./install";

export { installMockInternals, type MockConfig, type MockControl, type MockHandler, type MockReply, type MockWindow, type MockMonitor } from "./install";

function control(): MockControl | undefined {
  const internals = (window as unknown as { __APPSHELL_INTERNALS__?: { mock?: MockControl } }).__APPSHELL_INTERNALS__;
  return internals?.mock;
}

function ensure(current = "main"): MockControl {
  const existing = control();
  if (existing) return existing;
  installMockInternals({ current });
  return control() as MockControl;
}

/**
 * Makes the page a window labelled `current`, with windows `others` beside
 * it. Keeps a handler already given to `mockIPC`.
 */
export function mockWindows(current: string, ...others: string[]): void {
  const previous = control();
  const handler = previous?.handler ?? null;
  const replies = previous?.replies ?? {};
  installMockInternals({ current, others, replies } satisfies MockConfig);
  const c = control() as MockControl;
  c.handler = handler;
}

/**
 * Answers commands with `handler`: its return value (or awaited value) is
 * the command's value, a thrown value the command's error. Returning
 * `undefined` lets the window table answer window commands (and gives null
 * for any other command). Events never reach the handler.
 */
export function mockIPC(handler: MockHandler): void {
  ensure().handler = handler;
}

/** Delivers an event to this page's listeners as if the native side emitted it. */
export function emitMock<T>(event: string, payload?: T, target?: string): void {
  ensure().emit(event, payload ?? null, target === undefined ? { kind: "Any" } : { kind: "AnyLabel", label: target });
}

/** The state of a mocked window, mutable (e.g. its scale factor or monitor). */
export function mockWindowState(label: string): MockWindow | undefined {
  return control()?.windows.get(label);
}

/** Every command the page sent, in order. */
export function mockCalls(): Array<{ cmd: string; args: Record<string, unknown> }> {
  return control()?.calls ?? [];
}

/** Removes the double: the page is outside the shell again. */
export function clearMocks(): void {
  const c = control();
  if (!c) return;
  c.close();
  delete (window as unknown as { __APPSHELL_INTERNALS__?: unknown }).__APPSHELL_INTERNALS__;
}
