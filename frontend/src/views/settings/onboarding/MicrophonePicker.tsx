// The test step's microphone choice: a small text button that opens a list
// above itself, "Default" and then the engine's input devices, loaded on the
// first opening (and again after a failure). Arrow keys move through the
// list, Escape or a click elsewhere closes it.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { motion } from "motion/react";
import { getDevices, type InputDevice } from "../../../foundation/api";
import { errorTypeName } from "../../../foundation/errors";
import { ChevronRightIcon, cn, useKitTransition } from "../../../ui";

export interface MicrophonePickerProps {
  /** The stored device name; "" for the system's default. */
  value: string;
  onChange: (name: string) => void;
}

type DeviceList = { state: "idle" } | { state: "loading" } | { state: "failed" } | { state: "loaded"; devices: InputDevice[] };

export function MicrophonePicker({ value, onChange }: MicrophonePickerProps) {
  const [open, setOpen] = useState(false);
  const [list, setList] = useState<DeviceList>({ state: "idle" });
  const rootRef = useRef<HTMLDivElement | null>(null);
  const triggerRef = useRef<HTMLButtonElement | null>(null);
  const listRef = useRef<HTMLDivElement | null>(null);
  const listId = useId();
  const chevron = useKitTransition({ duration: 0.18 });
  const rise = useKitTransition({ duration: 0.16, ease: [0.2, 0, 0, 1] });

  const load = () => {
    setList({ state: "loading" });
    getDevices().then(
      (devices) => setList({ state: "loaded", devices: Array.isArray(devices) ? devices : [] }),
      (err) => {
        console.error(`[MicPicker] getDevices failed error_type=${errorTypeName(err)}`);
        setList({ state: "failed" });
      },
    );
  };

  const toggle = () => {
    if (open) {
      setOpen(false);
      return;
    }
    if (list.state === "idle" || list.state === "failed") load();
    setOpen(true);
  };

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) triggerRef.current?.focus();
  };

  // A press outside closes the list.
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (!rootRef.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
  }, [open]);

  const names = list.state === "loaded" ? list.devices.map((d) => d.name).filter((n): n is string => typeof n === "string" && n !== "") : [];
  const choices = ["", ...names];

  // Opening moves the focus to the chosen row (or "Default").
  const optionCount = choices.length;
  useEffect(() => {
    if (!open) return;
    const rows = listRef.current?.querySelectorAll<HTMLElement>("[role='option']");
    if (!rows || rows.length === 0) return;
    const selected = [...rows].find((r) => r.getAttribute("aria-selected") === "true") ?? rows[0];
    selected?.focus();
  }, [open, optionCount]);

  const onListKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const rows = [...(listRef.current?.querySelectorAll<HTMLElement>("[role='option']") ?? [])];
    const at = rows.indexOf(document.activeElement as HTMLElement);
    const move = (to: number) => {
      e.preventDefault();
      rows[(to + rows.length) % rows.length]?.focus();
    };
    if (e.key === "ArrowDown") move(at + 1);
    else if (e.key === "ArrowUp") move(at - 1);
    else if (e.key === "Home") move(0);
    else if (e.key === "End") move(rows.length - 1);
    else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close(true);
    } else if (e.key === "Tab") setOpen(false);
  };

  const pick = (name: string) => {
    close(true);
    if (name !== value) onChange(name);
  };

  const shownName = value === "" ? "Default" : value;

  return (
    <div ref={rootRef} className="relative inline-flex" data-slot="microphone-picker">
      <button
        ref={triggerRef}
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        onClick={toggle}
        className="inline-flex items-center gap-1 rounded-md px-1 text-[12px] text-steel transition-colors hover:text-slate"
      >
        <span>Microphone:</span> <span className="font-medium text-slate">{shownName}</span>
        <motion.span className="inline-flex" initial={false} animate={{ rotate: open ? 90 : 0 }} transition={chevron}>
          <ChevronRightIcon size={12} />
        </motion.span>
      </button>
      {open && (
        <motion.div
          ref={listRef}
          id={listId}
          data-floating-layer=""
          role="listbox"
          aria-label="Microphone"
          aria-busy={list.state === "loading" || undefined}
          onKeyDown={onListKey}
          className="absolute bottom-full left-0 z-20 mb-2 max-h-[160px] w-[260px] overflow-y-auto rounded-(--radius-input) border border-(--border-emphasis) bg-(--surface-modal) p-1 shadow-glass"
          initial={{ opacity: 0, y: 4 }}
          animate={{ opacity: 1, y: 0 }}
          transition={rise}
        >
          {choices.map((name) => (
            <MicrophoneRow key={name === "" ? "\u0000default" : name} name={name} selected={name === value} onPick={() => pick(name)} />
          ))}
          {list.state === "loading" && <p className="px-3 py-2 text-[12px] text-steel">Loading microphones…</p>}
          {list.state === "failed" && (
            <p role="alert" className="px-3 py-2 text-[12px] text-rose">
              Couldn't load microphones.
            </p>
          )}
        </motion.div>
      )}
    </div>
  );
}

function MicrophoneRow({ name, selected, onPick }: { name: string; selected: boolean; onPick: () => void }) {
  return (
    <div
      role="option"
      aria-selected={selected}
      tabIndex={-1}
      onClick={onPick}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          onPick();
        }
      }}
      className={cn(
        "flex cursor-pointer items-center gap-2 rounded-lg px-3 py-1.5 text-[12.5px] text-slate outline-none hover:bg-(--surface-hover) focus-visible:bg-(--surface-hover)",
      )}
    >
      <span aria-hidden="true" className={cn("size-1.5 shrink-0 rounded-full", selected ? "bg-frost" : "bg-transparent")} />
      <span className="truncate">{name === "" ? "Default" : name}</span>
    </div>
  );
}
