// The Home tab's copy of the speech-model inventory: read at mount and
// whenever the routing settings, the download state or the root's inventory
// revision change. A reply that comes after the tab went away, or after the
// inputs changed again, is dropped; a failed read keeps the last inventory.
import { useCallback, useEffect, useRef, useState } from "react";
import { getSttStatus, type SpeechModelInventory } from "../../../../foundation/api";
import { errorTypeName } from "../../../../foundation/errors";

export interface SpeechInventory {
  inventory: SpeechModelInventory | null;
  /** Reads again now; resolves with the new inventory, or null when the read failed or was dropped. */
  reload: () => Promise<SpeechModelInventory | null>;
}

export function useSpeechInventory(inputs: readonly unknown[], read: () => Promise<SpeechModelInventory> = getSttStatus): SpeechInventory {
  const [inventory, setInventory] = useState<SpeechModelInventory | null>(null);
  const key = JSON.stringify(inputs);
  const current = useRef({ key, live: true });
  current.current.key = key;
  const readRef = useRef(read);
  readRef.current = read;

  const load = useCallback(async (): Promise<SpeechModelInventory | null> => {
    const asked = current.current.key;
    try {
      const reply = await readRef.current();
      if (!current.current.live || current.current.key !== asked) return null;
      setInventory(reply);
      return reply;
    } catch (err) {
      console.warn(`[Stt] inventory load failed error_type=${errorTypeName(err)}`);
      return null;
    }
  }, []);

  useEffect(() => {
    current.current.live = true;
    return () => {
      current.current.live = false;
    };
  }, []);

  useEffect(() => {
    void load();
  }, [key, load]);

  return { inventory, reload: load };
}
