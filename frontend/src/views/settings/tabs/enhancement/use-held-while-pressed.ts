// A value that changes the layout, held back while a pointer button is down.
// Leaving a field saves it on the press (the field loses the focus then); a
// card that changes its form at that moment would move the button under the
// pointer, and the release would land elsewhere: the click would be lost.
import { useEffect, useRef, useState } from "react";

export function useHeldWhilePressed<T>(value: T): T {
  const [held, setHeld] = useState(value);
  const pressed = useRef(false);
  const latest = useRef(value);
  latest.current = value;

  useEffect(() => {
    const onDown = () => {
      pressed.current = true;
    };
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onUp = () => {
      pressed.current = false;
      // after the click that this release makes
      timer = setTimeout(() => setHeld(latest.current), 0);
    };
    document.addEventListener("pointerdown", onDown, true);
    document.addEventListener("pointerup", onUp, true);
    document.addEventListener("pointercancel", onUp, true);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("pointerdown", onDown, true);
      document.removeEventListener("pointerup", onUp, true);
      document.removeEventListener("pointercancel", onUp, true);
    };
  }, []);

  useEffect(() => {
    if (!pressed.current) setHeld(value);
  }, [value]);

  return pressed.current ? held : value;
}
