// The countdown before a take: a dial with the seconds left, driven by the core's ticks.
import { useEffect, useState } from "preact/hooks";

import { countdown } from "../runtime/os";

export function parseCountdownQuery(search: string): { n: number; tickMs: number } {
  const query = new URLSearchParams(search);
  const n = Number(query.get("n"));
  const tickMs = Number(query.get("tickMs"));
  return {
    n: Number.isInteger(n) && n >= 1 && n <= 9 ? n : 3,
    tickMs: Number.isFinite(tickMs) && tickMs > 0 ? tickMs : 1000,
  };
}

const SIZE = 180;
const RADIUS = 78;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

export function Countdown({ search }: { search: string }) {
  const { n, tickMs } = parseCountdownQuery(search);
  const [number, setNumber] = useState(n);
  // Each sweep is a new element, so its animation starts over; 0 is the paused one before any tick.
  const [sweep, setSweep] = useState(0);

  useEffect(() => {
    let last = n;
    const stop = countdown.onTick((value) => {
      if (!Number.isInteger(value) || value < 1 || value > 9 || value === last) return;
      last = value;
      setNumber(value);
      setSweep((s) => s + 1);
    });
    return () => void stop.then((unlisten) => unlisten());
  }, [n]);

  const ticks = Array.from({ length: 12 }, (_, i) => {
    const long = i % 3 === 0;
    const angle = (i / 12) * 2 * Math.PI;
    const outer = RADIUS + 10;
    const inner = outer - (long ? 10 : 5);
    const c = SIZE / 2;
    return (
      <line
        key={i}
        x1={c + Math.sin(angle) * inner}
        y1={c - Math.cos(angle) * inner}
        x2={c + Math.sin(angle) * outer}
        y2={c - Math.cos(angle) * outer}
        class={long ? "tick long" : "tick"}
      />
    );
  });

  return (
    <div class="countdown select-none" role="timer" aria-label={`Recording starts in ${number}`}>
      <div class="dial" aria-hidden="true">
        <svg width={SIZE} height={SIZE} viewBox={`0 0 ${SIZE} ${SIZE}`}>
          <circle class="ring" cx={SIZE / 2} cy={SIZE / 2} r={RADIUS} />
          {ticks}
          <circle
            key={sweep}
            class={sweep === 0 ? "sweep paused" : "sweep"}
            cx={SIZE / 2}
            cy={SIZE / 2}
            r={RADIUS}
            transform={`rotate(-90 ${SIZE / 2} ${SIZE / 2})`}
            style={{
              strokeDasharray: CIRCUMFERENCE,
              strokeDashoffset: CIRCUMFERENCE,
              animationDuration: `${tickMs}ms`,
            }}
          />
        </svg>
        <div class="dial-text">
          <span class="dial-label">Recording in</span>
          <span class="dial-number" data-testid="number">
            {number}
          </span>
        </div>
      </div>
      <p class="caption">Esc to cancel</p>
    </div>
  );
}
