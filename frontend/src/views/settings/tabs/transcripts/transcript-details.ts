// The records the list view has opened, kept while the list view is shown:
// a card that is expanded again, or scrolled away and back, does not ask
// the engine again, and two requests for one record share one call. The
// cache goes with the list view (a lock unmounts it, and with it every
// decrypted record).
import { getTranscript, type TranscriptRecord } from "../../../../foundation/api";

export interface DetailCache {
  /** The kept record, if it arrived. */
  peek(id: string): TranscriptRecord | undefined;
  /** Whether opening the record failed (the card then says so for the rest of its life). */
  failed(id: string): boolean;
  markFailed(id: string): void;
  /** The record: kept, in flight (shared), or asked for now. */
  fetch(id: string): Promise<TranscriptRecord>;
  /** Forgets everything of records no longer listed. */
  retain(ids: ReadonlySet<string>): void;
}

export function createDetailCache(load: (id: string) => Promise<TranscriptRecord> = getTranscript): DetailCache {
  const records = new Map<string, TranscriptRecord>();
  const inFlight = new Map<string, Promise<TranscriptRecord>>();
  const failures = new Set<string>();
  return {
    peek: (id) => records.get(id),
    failed: (id) => failures.has(id),
    markFailed: (id) => void failures.add(id),
    fetch(id) {
      const kept = records.get(id);
      if (kept) return Promise.resolve(kept);
      const pending = inFlight.get(id);
      if (pending) return pending;
      const request = load(id).then(
        (record) => {
          inFlight.delete(id);
          records.set(id, record);
          return record;
        },
        (err: unknown) => {
          inFlight.delete(id);
          throw err;
        },
      );
      inFlight.set(id, request);
      return request;
    },
    retain(ids) {
      for (const id of [...records.keys()]) if (!ids.has(id)) records.delete(id);
      for (const id of [...failures]) if (!ids.has(id)) failures.delete(id);
    },
  };
}
