// The teleprompter: the person's script scrolling past a reading line while a take records. It
// plays on the recording's "recording" state (and a studio voice-over take), holds on any other,
// and is never in the video (the core keeps its window out of captures).
import { useCallback, useEffect, useRef, useState } from "preact/hooks";

import {
  SCRIPT_KEY,
  SIZE,
  SIZE_KEY,
  SPEED,
  SPEED_KEY,
  advance,
  canStep,
  limitScript,
  lineHeight,
  maxOffset,
  playsFor,
  readScript,
  readSetting,
  readingLineAt,
  rescale,
  seek,
  stepSetting,
} from "../capture/teleprompterScript";
import { kv, type StorageChanges } from "../runtime/kv";
import { capture, listen, teleprompter, windows } from "../runtime/os";

const SAVE_DELAY_MS = 400;
const EMPTY_PROMPT = "Write or paste your script to read it here while you record.";

function save(items: Record<string, unknown>) {
  void kv.local.set(items).catch((error: unknown) => console.warn("teleprompter: not saved:", error));
}

export function Teleprompter() {
  const [script, setScript] = useState("");
  const [speed, setSpeed] = useState(SPEED.fallback);
  const [size, setSize] = useState(SIZE.fallback);
  const [editing, setEditing] = useState(false);
  const [shortened, setShortened] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [atEnd, setAtEnd] = useState(false);
  const [viewport, setViewport] = useState(0);

  const offset = useRef(0);
  const text = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const draft = useRef<string | null>(null);
  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const editingNow = useRef(false);
  editingNow.current = editing;
  const line = lineHeight(size);

  const limit = () => maxOffset(text.current?.scrollHeight ?? 0, scroller.current?.clientHeight ?? 0);
  const place = (value: number) => {
    offset.current = value;
    if (scroller.current) scroller.current.scrollTop = value;
    setAtEnd(value >= limit() - 0.5);
  };

  // A pending edit is written before anything that could lose it: leaving the editor, closing.
  const flush = useCallback(() => {
    if (saveTimer.current !== null) clearTimeout(saveTimer.current);
    saveTimer.current = null;
    if (draft.current !== null) save({ [SCRIPT_KEY]: draft.current });
    draft.current = null;
  }, []);

  useEffect(() => {
    void kv.local
      .get([SCRIPT_KEY, SPEED_KEY, SIZE_KEY])
      .then((stored) => {
        setScript(readScript(stored[SCRIPT_KEY]));
        setSpeed(readSetting(stored[SPEED_KEY], SPEED));
        setSize(readSetting(stored[SIZE_KEY], SIZE));
      })
      .catch(() => undefined);
    const follow = (changes: StorageChanges) => {
      if (SCRIPT_KEY in changes && !editingNow.current) {
        const next = readScript(changes[SCRIPT_KEY].newValue);
        setScript((current) => (current === next ? current : next));
      }
      if (SPEED_KEY in changes) setSpeed(readSetting(changes[SPEED_KEY].newValue, SPEED));
      if (SIZE_KEY in changes) setSize(readSetting(changes[SIZE_KEY].newValue, SIZE));
    };
    kv.onChanged.addListener(follow);
    const unlisten = [
      capture.onState((status) => {
        const state = (status as { state?: unknown } | null)?.state;
        const play = playsFor(typeof state === "string" ? state : "");
        if (play) {
          flush();
          setEditing(false);
        }
        setPlaying(play);
      }),
      listen<{ recording?: unknown }>("voice-over://take", (payload) => setPlaying(payload?.recording === true)),
    ];
    const measure = () => setViewport(scroller.current?.clientHeight ?? 0);
    measure();
    addEventListener("resize", measure);
    return () => {
      kv.onChanged.removeListener(follow);
      removeEventListener("resize", measure);
      for (const stop of unlisten) void stop.then((off) => off());
      flush();
    };
  }, [flush]);

  // The scroll runs on animation frames and stops by itself at the end.
  useEffect(() => {
    if (!playing || editing) return;
    let last = performance.now();
    let frame = requestAnimationFrame(function step(now) {
      const max = limit();
      place(advance(offset.current, speed, line, now - last, max));
      last = now;
      if (offset.current >= max) {
        setPlaying(false);
        return;
      }
      frame = requestAnimationFrame(step);
    });
    return () => cancelAnimationFrame(frame);
  }, [playing, editing, speed, line]);

  const previousLine = useRef(line);
  useEffect(() => {
    if (previousLine.current !== line) place(rescale(offset.current, previousLine.current, line));
    previousLine.current = line;
  }, [line]);

  const startEditing = () => {
    setPlaying(false);
    setEditing(true);
    setShortened(false);
    void windows.makeKey().catch(() => undefined);
  };
  const stopEditing = () => {
    flush();
    setEditing(false);
  };
  const edit = (value: string) => {
    const limited = limitScript(value);
    setShortened(limited.shortened);
    setScript(limited.script);
    draft.current = limited.script;
    if (saveTimer.current !== null) clearTimeout(saveTimer.current);
    saveTimer.current = setTimeout(flush, SAVE_DELAY_MS);
  };
  const changeSpeed = (direction: 1 | -1) => {
    const next = stepSetting(speed, direction, SPEED);
    setSpeed(next);
    save({ [SPEED_KEY]: next });
  };
  const changeSize = (direction: 1 | -1) => {
    const next = stepSetting(size, direction, SIZE);
    setSize(next);
    save({ [SIZE_KEY]: next });
  };
  const close = () => {
    flush();
    void teleprompter.close().catch(() => undefined);
  };

  const reading = readingLineAt(viewport);
  const empty = script.trim() === "";

  return (
    <main class="tp" style={{ "--tp-size": `${size}pt`, "--tp-line": `${line}px` }}>
      {editing ? (
        <section class="tp-editor">
          <header>
            <span>{shortened ? "Shortened to the first 100,000 characters" : "Write or paste your script"}</span>
            <button type="button" title="Done editing" onClick={stopEditing}>
              Done
            </button>
          </header>
          <textarea
            placeholder="Write or paste your script here."
            value={script}
            autoFocus
            onInput={(e) => edit(e.currentTarget.value)}
          />
        </section>
      ) : (
        <div
          class="tp-scroller"
          ref={scroller}
          onWheel={(e) => {
            e.preventDefault();
            place(seek(offset.current, e.deltaY, limit()));
          }}
        >
          {empty ? (
            <button type="button" class="tp-empty" onClick={startEditing}>
              {EMPTY_PROMPT}
            </button>
          ) : (
            <div class="tp-text" ref={text} style={{ paddingTop: reading, paddingBottom: viewport - reading }}>
              {script}
            </div>
          )}
        </div>
      )}
      {/* Beside the scroller, not in it: the reading line stays where it is while the text moves past. */}
      {!editing && <span class="tp-mark" style={{ top: `${reading}px` }} aria-hidden="true" />}
      <nav class="tp-controls" aria-label="Teleprompter">
        <button
          type="button"
          disabled={empty || (atEnd && !playing)}
          onClick={() => (playing ? setPlaying(false) : (stopEditing(), setPlaying(true)))}
        >
          {playing ? "Pause" : "Play"}
        </button>
        <button type="button" disabled={!canStep(speed, -1, SPEED)} onClick={() => changeSpeed(-1)}>
          Slower
        </button>
        <span title={`Speed: ${speed} lines a minute`}>{speed}</span>
        <button type="button" disabled={!canStep(speed, 1, SPEED)} onClick={() => changeSpeed(1)}>
          Faster
        </button>
        <button type="button" disabled={!canStep(size, -1, SIZE)} onClick={() => changeSize(-1)}>
          Smaller text
        </button>
        <button type="button" disabled={!canStep(size, 1, SIZE)} onClick={() => changeSize(1)}>
          Larger text
        </button>
        <button type="button" onClick={() => place(0)}>
          Back to top
        </button>
        <button type="button" onClick={startEditing}>
          Edit script
        </button>
        <button type="button" onClick={close}>
          Close teleprompter
        </button>
      </nav>
    </main>
  );
}
