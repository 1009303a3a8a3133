// The sidebar's status line: a message shows for 4,000 ms; a newer one
// replaces it and starts the 4,000 ms again.
import { useCallback, useEffect, useRef, useState } from "react";
import type { SidebarStatus } from "../sidebar/Sidebar";

export const STATUS_MESSAGE_MS = 4000;

export function useStatusMessage(): {
  status: SidebarStatus | null;
  showStatus: (message: string, isError: boolean) => void;
} {
  const [status, setStatus] = useState<SidebarStatus | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const showStatus = useCallback((message: string, isError: boolean) => {
    setStatus({ message, isError });
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setStatus(null);
    }, STATUS_MESSAGE_MS);
  }, []);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  return { status, showStatus };
}
