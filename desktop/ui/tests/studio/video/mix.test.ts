// The sound side and the transitions: gains and fades, event sounds placed from telemetry and their
// synthesis, speech levelling on generated tones, black bars, every transition at p = 0, 0.25 and 1,
// the mosaic's delays, and the blur on pixel arrays.
import { describe, expect, it } from "vitest";

import {
  blackBars,
  clipGain,
  combineBars,
  eventSounds,
  levelText,
  mosaicDelay,
  mosaicTiles,
  noise,
  reduce,
  soundGain,
  soundsDue,
  SpeechMeter,
  synthesize,
  transitionAt,
  transitionEffect,
  transitionLabel,
  TRANSITIONS,
} from "../../../assets/studio/video";
import { normaliseSound } from "../../../assets/model/records";
import { DEFAULT_INPUT_SOUNDS, type VideoDocument } from "../../../assets/model/document";
import { clip, recording, sound, zoom } from "./fixtures";

describe("gains", () => {
  const doc = recording();
  const own = doc.lanes[0].clips[0];
  it.each([
    // name, document changes, clip changes, gain
    ["own volume 2, recording 0.5, level 1.5", { recordingVolume: 0.5, voiceLevel: 1.5 }, { volume: 2 }, 3],
    ["own volume clamped to 3 before the level", { voiceLevel: 2 }, { volume: 5 }, 6],
    ["the recording's volume without an own one", { recordingVolume: 0.5 }, {}, 0.5],
    ["muted recording", { recordingMuted: true }, { volume: 2 }, 0],
    ["muted clip", {}, { muted: true }, 0],
    ["another source ignores the level", { voiceLevel: 2 }, { sourceId: "other", volume: 0.5 }, 0.5],
    ["another source without volume", {}, { sourceId: "other" }, 1],
    ["a colour clip is silent", {}, { sourceId: "color" }, 0],
  ])("%s", (_name, changes, clipChanges, gain) => {
    expect(clipGain({ ...doc, ...changes }, { ...own, ...clipChanges })).toBeCloseTo(gain, 9);
  });

  const s = sound({ id: "s", startMs: 1000, durationMs: 1000, volume: 0.8, fadeInMs: 400, fadeOutMs: 500 });
  it.each([
    [999, 0],
    [1000, 0],
    [1200, 0.4],
    [1400, 0.8],
    [1500, 0.8],
    [1750, 0.4],
    [2000, 0],
  ])("a sound with fades 400/500 at %s ms plays at %s", (t, gain) => {
    expect(soundGain(s, t)).toBeCloseTo(gain, 9);
  });

  it("is silent while muted", () => {
    expect(soundGain({ ...s, muted: true }, 1500)).toBe(0);
  });

  it("holds fades of 400/600 on a 1000 ms sound to 400/500", () => {
    const held = normaliseSound(sound({ id: "s", startMs: 0, durationMs: 1000, fadeInMs: 400, fadeOutMs: 600 }));
    expect([held.fadeInMs, held.fadeOutMs]).toEqual([400, 500]);
  });
});

describe("event sounds", () => {
  const doc = recording(10_000);
  const all = { ...DEFAULT_INPUT_SOUNDS, click: true, key: true, scroll: true };
  const ev = (kind: string, t: number) => ({ kind, t, x: 10, y: 10 });

  it("sounds two clicks 10 ms apart but only one of two keypresses", () => {
    const sounds = eventSounds(doc, [ev("click", 1000), ev("click", 1010), ev("key", 2000), ev("key", 2010)], all);
    expect(sounds.map((s) => [s.id, s.name, s.startMs, s.durationMs])).toEqual([
      ["event-click-0-1000", "Mouse clicks", 1000, 45],
      ["event-click-1-1010", "Mouse clicks", 1010, 45],
      ["event-key-2-2000", "Keypresses", 2000, 35],
    ]);
    expect(sounds[0]).toMatchObject({
      offsetMs: 0,
      sourceDurationMs: 45,
      volume: 0.6,
      fadeInMs: 0,
      fadeOutMs: 0,
      generatedSound: { kind: "click", preset: "softClick" },
    });
  });

  it("spaces scrolls by 180 ms and cuts a sound at its clip's end", () => {
    const sounds = eventSounds(doc, [ev("scroll", 100), ev("scroll", 279), ev("scroll", 280), ev("click", 9980)], all);
    expect(sounds.map((s) => [s.startMs, s.durationMs])).toEqual([
      [9980, 20],
      [100, 90],
      [280, 90],
    ]);
  });

  it("places events through the clips: moved, at speed, and not where a higher lane covers them", () => {
    const lanes = [
      {
        id: "lane-base",
        name: "Video",
        clips: [clip({ id: "a", startMs: 0, offsetMs: 2000, durationMs: 2000, speed: 2 })],
      },
      { id: "top", name: "Video 2", clips: [clip({ id: "b", sourceId: "other", startMs: 1500, durationMs: 500 })] },
    ];
    const moved: VideoDocument = { ...doc, lanes };
    const sounds = eventSounds(
      moved,
      [ev("click", 1000), ev("click", 3000), ev("click", 5000), ev("click", 6500)],
      all,
    );
    expect(sounds.map((s) => s.startMs)).toEqual([500]);
  });

  it("whooshes on both ramps of a zoom that zooms in", () => {
    const zoomed = { ...doc, zooms: [zoom("z", 1000, 4000)] };
    const sounds = eventSounds(zoomed, [], { ...DEFAULT_INPUT_SOUNDS, click: false, zoom: true });
    expect(sounds.map((s) => [s.name, s.startMs, s.durationMs])).toEqual([
      ["Zoom whoosh", 1000, 280],
      ["Zoom whoosh", 3700, 280],
    ]);
  });

  it.each([
    ["volume 0", { volume: 0 }],
    ["every switch off", { click: false }],
  ])("adds nothing at %s", (_name, changes) => {
    expect(eventSounds(doc, [ev("click", 1000)], { ...DEFAULT_INPUT_SOUNDS, ...changes })).toEqual([]);
  });

  it("is added once: a second ADD_EVENT_AUDIO changes nothing", () => {
    const clips = eventSounds(doc, [ev("click", 1000)], DEFAULT_INPUT_SOUNDS);
    const once = reduce(doc, { type: "ADD_EVENT_AUDIO", clips });
    expect(reduce(once, { type: "ADD_EVENT_AUDIO", clips })).toBe(once);
    expect(once.audioClips).toHaveLength(1);
  });

  it("schedules only generated sounds starting inside the window", () => {
    const sounds = eventSounds(doc, [ev("click", 1000), ev("click", 1200)], DEFAULT_INPUT_SOUNDS);
    const file = sound({ id: "music", startMs: 1000, durationMs: 500 });
    expect(soundsDue([...sounds, file], 1000, 1120).map((s) => s.startMs)).toEqual([1000]);
  });
});

describe("synthesis", () => {
  it("draws noise from the 32-bit generator (checked against wide integers)", () => {
    const next = noise(4608579);
    let state = 4608579n;
    for (let i = 0; i < 1000; i++) {
      state = (state * 1664525n + 1013904223n) % 2n ** 32n;
      expect(next()).toBe(Number(state) / 2 ** 31 - 1);
    }
  });

  it.each([
    // preset, samples 1, 2, 3 and 1000 of 45 ms at 48 kHz (the same in the preview and the export)
    ["softClick", [1.1362341e-3, 4.4575116e-3, 2.2785488e-3, -1.5076116e-3]],
    ["softKeypress", [1.3386424e-3, 1.7183249e-3, 1.6720472e-3, 7.1122526e-3]],
    ["softScroll", [4.0734606e-8, 4.0109374e-8, 1.8899361e-7, 3.0800937e-2]],
    ["whoosh", [-6.8077122e-8, -4.4718223e-7, -8.3955228e-7, 6.8719706e-3]],
  ])("%s gives the same samples every time", (preset, golden) => {
    const samples = synthesize(preset, 45, 48_000);
    expect(samples[0] + 0).toBe(0);
    [1, 2, 3, 1000].forEach((i, k) => expect(samples[i] / golden[k]).toBeCloseTo(1, 5));
  });

  it("makes ceil(L × R / 1000) samples, at least one, and silence for an unknown preset", () => {
    expect(synthesize("softClick", 45, 44_100)).toHaveLength(1985);
    expect(synthesize("softClick", 0, 44_100)).toHaveLength(1);
    expect(Array.from(synthesize("nope", 10, 1000))).toEqual(new Array(10).fill(0));
  });

  it("keeps every sample within full scale", () => {
    for (const preset of ["softClick", "softKeypress", "softScroll", "whoosh"])
      for (const s of synthesize(preset, 280, 48_000)) expect(Math.abs(s)).toBeLessThan(1);
  });
});

describe("speech levelling", () => {
  const sine = (dbfs: number, seconds: number, rate = 8000) => {
    const amp = 10 ** (dbfs / 20);
    return Float32Array.from({ length: seconds * rate }, (_, i) => amp * Math.sin((2 * Math.PI * 440 * i) / rate));
  };
  const measure = (chunks: Float32Array[][], rate = 8000) => {
    const meter = new SpeechMeter(rate);
    for (const channels of chunks) meter.push(channels);
    return meter.finish();
  };

  it.each([
    // a sine's peak in dBFS (its power 3 dB lower), shown gain
    [-30, "+15.0 dB"],
    [-15, "0.0 dB"],
    [-10, "−5.0 dB"],
  ])("a %s dBFS sine shows %s", (db, text) => {
    const result = measure([[sine(db, 4)]]);
    expect(levelText(result!.gain)).toBe(text);
  });

  it("keeps the peak under −1 dBFS: a −30 dBFS tone with a lone click at half scale gains less", () => {
    const samples = sine(-30, 4);
    samples[100] = 0.5;
    expect(levelText(measure([[samples]])!.gain)).toBe("+5.0 dB");
  });

  it("gives the same answer in chunks of any size as in one piece, across channels", () => {
    const left = sine(-24, 3);
    const right = sine(-30, 3);
    const whole = measure([[left, right]]);
    const pieces: Float32Array[][] = [];
    for (let at = 0; at < left.length; at += 777)
      pieces.push([left.subarray(at, at + 777), right.subarray(at, at + 777)]);
    expect(measure(pieces)!.gain).toBeCloseTo(whole!.gain, 9);
  });

  it("has nothing to level in silence", () => {
    expect(measure([[new Float32Array(16_000)]])).toBeNull();
  });

  it.each([
    [1, "0.0 dB"],
    [10 ** (15 / 20), "+15.0 dB"],
    [0.5, "−6.0 dB"],
  ])("shows gain %s as %s", (gain, text) => {
    expect(levelText(gain)).toBe(text);
  });
});

describe("black bars", () => {
  const frame = (width: number, height: number, paint: (x: number, y: number) => number) => {
    const data = new Uint8ClampedArray(width * height * 4);
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) {
        const v = paint(x, y);
        data.set([v, v, v, 255], (y * width + x) * 4);
      }
    return data;
  };

  it("counts letterbox rows at the top and bottom", () => {
    const data = frame(64, 40, (_x, y) => (y < 5 || y >= 35 ? 0 : 200));
    expect(blackBars(data, 64, 40)).toEqual({ top: 5, right: 0, bottom: 5, left: 0 });
  });

  it("ends the top bar above a row where more than 1 % of the samples are not black", () => {
    // 400 wide: 100 samples a row; row 3 has two lit samples (2 %), row 2 none.
    const data = frame(400, 20, (x, y) => (y >= 10 ? 200 : y === 3 && (x === 0 || x === 4) ? 9 : 8));
    expect(blackBars(data, 400, 20).top).toBe(3);
  });

  it("gives no bars for a wholly black frame and takes the smallest of several frames", () => {
    expect(
      blackBars(
        frame(16, 16, () => 0),
        16,
        16,
      ),
    ).toEqual({ top: 0, right: 0, bottom: 0, left: 0 });
    expect(
      combineBars([
        { top: 10, right: 2, bottom: 8, left: 0 },
        { top: 7, right: 3, bottom: 9, left: 1 },
      ]),
    ).toEqual({ top: 7, right: 2, bottom: 8, left: 0 });
  });

  it("counts pillar columns at the sides", () => {
    const data = frame(100, 20, (x) => (x < 12 || x >= 92 ? 0 : 150));
    expect(blackBars(data, 100, 20)).toEqual({ top: 0, right: 8, bottom: 0, left: 12 });
  });
});

describe("transitions", () => {
  it("knows 24 transitions and reads the old ids as the new ones", () => {
    expect(TRANSITIONS).toHaveLength(24);
    expect(["fade-black", "fade-white", "blur", "zoom", "unknown"].map(transitionLabel)).toEqual([
      "Fade to Black",
      "Fade to White",
      "Cross Blur",
      "Cross Zoom",
      "Fade",
    ]);
  });

  it.each([
    // clip times, t, edge
    [{ fadeInMs: 500, fadeOutMs: 0 }, 1125, { phase: "in", p: 0.25 }],
    [{ fadeInMs: 500, fadeOutMs: 500 }, 1500, null],
    [{ fadeInMs: 0, fadeOutMs: 400 }, 2900, { phase: "out", p: 0.25 }],
    [{ fadeInMs: 0, fadeOutMs: 400 }, 3000, { phase: "out", p: 0 }],
  ])("finds the edge of a clip 1000..3000 with %o at %s", (fades, t, edge) => {
    const c = clip({ id: "c", startMs: 1000, durationMs: 2000, ...fades });
    const at = transitionAt(c, t);
    if (edge === null) expect(at).toBeNull();
    else expect(at).toMatchObject(edge);
  });

  const q = 0.75;
  it.each([
    // id, phase, values at p = 0.25 (besides neutral ones), at p = 0, at p = 1 the picture as it is
    ["cross-dissolve", "in", { opacity: 0.25 }, { opacity: 0 }],
    ["fade", "in", { opacity: 0.25, overlay: { color: "#000000", opacity: q } }, { opacity: 0 }],
    ["white", "out", { opacity: 0.25, overlay: { color: "#ffffff", opacity: q } }, { opacity: 0 }],
    ["cross-blur", "in", { opacity: 0.475, blur: 12 }, { blur: 16 }],
    ["cross-zoom", "in", { opacity: 0.3, scale: 0.8125 }, { scale: 0.75 }],
    ["cross-zoom", "out", { opacity: 0.3, scale: 1.1875 }, { scale: 1.25 }],
    ["spin-in", "in", { opacity: 0.25, rotation: 135, scale: 0.55 }, { rotation: 180 }],
    ["spin-out", "in", { opacity: 0.25, rotation: -135, scale: 1.375 }, { rotation: -180 }],
    ["circle-open", "in", { clip: { kind: "circle", radius: 0.25 / Math.SQRT2, inside: true } }, {}],
    ["circle-close", "in", { clip: { kind: "circle", radius: q / Math.SQRT2, inside: false } }, {}],
    ["doorway", "in", { opacity: 0.25, scale: 0.775, scaleX: Math.abs(Math.cos((45 * Math.PI) / 180)) }, {}],
    ["cube", "in", { opacity: 0.25, scale: 0.8875, scaleX: Math.abs(Math.cos((67.5 * Math.PI) / 180)) }, {}],
    ["swap", "in", { opacity: 0.25, scale: 0.85, shiftX: -0.375 }, {}],
    ["swap", "out", { shiftX: 0.375 }, {}],
    ["slide-left", "in", { shiftX: q }, { shiftX: 1 }],
    ["slide-left", "out", { shiftX: -q }, {}],
    ["slide-right", "in", { shiftX: -q }, {}],
    ["puzzle-left", "in", { opacity: 0.25, shiftX: 0.225 }, {}],
    ["puzzle-right", "out", { opacity: 0.25, shiftX: 0.225 }, {}],
    ["page-curl-left", "in", { opacity: 0.55, originX: 0, scaleX: Math.abs(Math.cos((26.25 * Math.PI) / 180)) }, {}],
    ["page-curl-right", "in", { originX: 1 }, {}],
    ["wipe-left", "in", { clip: { kind: "strip", x: q, y: 0, width: 0.25, height: 1 } }, {}],
    ["wipe-left", "out", { clip: { kind: "strip", x: 0, y: 0, width: 0.25, height: 1 } }, {}],
    ["wipe-right", "in", { clip: { kind: "strip", x: 0, y: 0, width: 0.25, height: 1 } }, {}],
    ["wipe-right", "out", { clip: { kind: "strip", x: q, y: 0, width: 0.25, height: 1 } }, {}],
    ["wipe-up", "in", { clip: { kind: "strip", x: 0, y: q, width: 1, height: 0.25 } }, {}],
    ["wipe-down", "out", { clip: { kind: "strip", x: 0, y: q, width: 1, height: 0.25 } }, {}],
    ["mosaic", "in", { clip: { kind: "mosaic", p: 0.25 } }, {}],
    ["ripple", "in", { opacity: 0.625, scale: 1 + 0.08 * Math.sin(3 * Math.PI * q), blur: 5 }, { blur: 6 }],
  ])("%s (%s)", (id, phase, quarter, zero) => {
    const at = (p: number) => transitionEffect(id, phase as "in" | "out", p);
    const check = (effect: object, expected: object) => {
      for (const [key, value] of Object.entries(expected)) {
        const got = (effect as Record<string, unknown>)[key];
        if (typeof value === "number") expect(got, key).toBeCloseTo(value, 9);
        else expect(got, key).toEqual(value);
      }
    };
    check(at(0.25), quarter);
    check(at(0), zero);
    const whole = at(1);
    expect(
      [whole.opacity, whole.scale, whole.scaleX, whole.rotation, whole.shiftX, whole.blur].map((v) => v + 0),
    ).toEqual([1, 1, 1, 0, 0, 0]);
  });

  it("hashes mosaic delays in 32-bit integers (checked against wide integers)", () => {
    const wide = (c: number, r: number) => {
      const m = 2n ** 32n;
      let x = ((BigInt(c + 1) * 374761393n) % m) ^ ((BigInt(r + 1) * 668265263n) % m);
      x = ((x ^ (x >> 13n)) * 1274126177n) % m;
      const h = x ^ (x >> 16n);
      return (Number(h) / 4_294_967_295) * 0.55;
    };
    for (let c = 0; c < 24; c++) for (let r = 0; r < 14; r++) expect(mosaicDelay(c, r)).toBeCloseTo(wide(c, r), 12);
  });

  it("shows no tile at p = 0 and every whole tile at p = 1", () => {
    expect(mosaicTiles(1920, 1080, 0)).toEqual([]);
    const all = mosaicTiles(1920, 1080, 1);
    expect(all).toHaveLength(24 * 14);
    expect(all.every((tile) => tile.size === 80)).toBe(true);
  });
});
