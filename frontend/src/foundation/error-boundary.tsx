// A part of a window that fails while rendering (a value of a shape nobody
// expected, a fault in a view) takes only itself down: the boundary logs the
// failure by its error type and shows its fallback in that part's place,
// while the rest of the window keeps working. Each window's view, each tab
// of the settings window and each dialog sits inside one.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { errorTypeName } from "./errors";

export interface ErrorBoundaryProps {
  /** Names the part in the log line: "window", "tab:home", "dialog" and so on. */
  area: string;
  /** What stands in the part's place; `retry` renders the part again. */
  fallback: (retry: () => void) => ReactNode;
  children?: ReactNode;
}

interface State {
  failed: boolean;
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  override state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, _info: ErrorInfo): void {
    console.error(`[App] view failed area=${this.props.area} error_type=${errorTypeName(error)}`);
  }

  private readonly retry = () => this.setState({ failed: false });

  override render(): ReactNode {
    return this.state.failed ? this.props.fallback(this.retry) : this.props.children;
  }
}
