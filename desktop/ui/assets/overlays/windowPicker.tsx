// The window picker: one per display. The window under the pointer is outlined; a click captures it.
import { Camera } from "lucide-preact";
import { useEffect, useState } from "preact/hooks";

import { picker, windows } from "../runtime/os";
import type { StartCapture } from "./capture";
import { onDisplay, onThisDisplay, opensHomeAfter, targetLabel, type HitTarget } from "./picker";
import type { PickerQuery } from "./query";
import { useStill } from "./still";
import { PICKER_HINTS } from "./texts";

export const TICK_MS = 16;
const KEY_WINDOW_MS = 1500;

export const closeWindowPickers = () => picker.closeAll().catch(() => undefined);

export function WindowPicker({ query, start }: { query: PickerQuery; start: StartCapture }) {
  const [hover, setHover] = useState<{ target: HitTarget; pointer: { x: number; y: number } } | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let running = false;
    const tick = async () => {
      if (running) return;
      running = true;
      try {
        const pointer = (await picker.cursorLocation()) as { x: number; y: number } | null;
        if (!pointer || !onThisDisplay(pointer, query.frame)) {
          setHover(null);
          return;
        }
        const target = (await picker.hitTest(pointer, query.includeOwnWindows)) as HitTarget | null;
        setHover(target ? { target, pointer } : null);
      } catch {
        setHover(null);
      } finally {
        running = false;
      }
    };
    const timer = setInterval(() => void tick(), TICK_MS);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") void closeWindowPickers();
    };
    window.addEventListener("keydown", onKey);
    if (!query.focus) return () => window.removeEventListener("keydown", onKey);
    const opened = Date.now();
    void windows.makeKey().catch(() => undefined);
    const regain = () => {
      if (Date.now() - opened < KEY_WINDOW_MS) void windows.makeKey().catch(() => undefined);
    };
    window.addEventListener("blur", regain);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("blur", regain);
    };
  }, []);

  const capture = async () => {
    if (!hover || busy) return;
    setBusy(true);
    const label = targetLabel(hover.target);
    const outcome = await start({
      kind: query.capture,
      mode: "window",
      target: { kind: "window", id: hover.target.id },
      label,
    });
    if (opensHomeAfter(outcome.outcome)) await windows.open("home", "mode=window").catch(() => undefined);
    await closeWindowPickers();
  };

  const width = window.innerWidth;
  const still = useStill(query.display);
  const box = hover ? onDisplay(hover.target.frame, query.frame, width) : null;
  const at = hover ? onDisplay({ ...hover.pointer, width: 0, height: 0 }, query.frame, width) : null;
  return (
    <div class="ov-screen" style={{ cursor: "none" }} onClick={() => void capture()}>
      {still && <img class="ov-still" src={still} alt="" draggable={false} />}
      {box && hover && (
        <div class="ov-outline" style={{ left: box.x, top: box.y, width: box.width, height: box.height }}>
          <span class="ov-tab">{targetLabel(hover.target)}</span>
        </div>
      )}
      {at && (
        <div class="ov-pointer" style={{ left: at.x, top: at.y }}>
          <Camera size={16} />
        </div>
      )}
      <div class="ov-bar" style={{ bottom: 32 }}>
        {PICKER_HINTS.map((hint) => (
          <span key={hint}>{hint}</span>
        ))}
      </div>
    </div>
  );
}
