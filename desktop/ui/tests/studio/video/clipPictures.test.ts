// The timeline's clip pictures cost what the tiles on screen need: only the samples they ask for are
// sought and decoded, each once, and an editor opened again on the same take (a fresh page load in the
// same window) shows them from what the window kept, seeking nothing. Opening a 20 s take used to seek
// all of its 41 samples on every open, each seek decoding from the key frame before it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { clipTiles, sampleIndex, sampling, tileWidth } from "../../../assets/studio/video/clipThumbs";
import { clipPictureStore, KEPT_TAKES, ThumbnailMaker } from "../../../assets/studio/video/frames";

const TAKE_MS = 20_000;
/** Where the element was sought to, in seconds, in order. */
let seeks: number[] = [];
let loads: string[] = [];
/** How long a load takes, in ms. */
let loadMs = 0;
/** How long after loadeddata the frame size comes (with a resize event), as the web view does; -1: before. */
let sizeAfterMs = -1;

/** A video element that loads any address at once as a 20 s 1920×1080 take and seeks in a moment. */
function fakeVideo(real: HTMLVideoElement): HTMLVideoElement {
  let at = 0;
  let ready = 0;
  let sized = false;
  let loading: ReturnType<typeof setTimeout> | undefined;
  const fire = (name: string, ms = 0) => setTimeout(() => real.dispatchEvent(new Event(name)), ms);
  Object.defineProperties(real, {
    src: {
      set: (url: string) => {
        loads.push(url);
        loading = setTimeout(() => {
          ready = 2;
          sized = sizeAfterMs < 0;
          real.dispatchEvent(new Event("loadeddata"));
          if (!sized)
            setTimeout(() => {
              sized = true;
              real.dispatchEvent(new Event("resize"));
            }, sizeAfterMs);
        }, loadMs);
      },
      get: () => loads.at(-1) ?? "",
    },
    readyState: { get: () => ready },
    videoWidth: { get: () => (sized ? 1920 : 0) },
    videoHeight: { get: () => (sized ? 1080 : 0) },
    duration: { get: () => TAKE_MS / 1000 },
    currentTime: {
      get: () => at,
      set: (seconds: number) => {
        at = seconds;
        seeks.push(seconds);
        fire("seeked");
      },
    },
    // Loading again without an address (as a maker does when it goes) stops a load under way.
    load: { value: () => clearTimeout(loading) },
  });
  return real;
}

beforeEach(() => {
  seeks = [];
  loads = [];
  loadMs = 0;
  sizeAfterMs = -1;
  clipPictureStore.forget();
  sessionStorage.clear();
  const create = document.createElement.bind(document);
  vi.spyOn(document, "createElement").mockImplementation((name: string, options?: ElementCreationOptions) => {
    const el = create(name, options);
    return name === "video" ? fakeVideo(el as HTMLVideoElement) : el;
  });
  // The picture of a frame names the time the element showed when it was drawn.
  let shown = -1;
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
    () => ({ drawImage: (el: HTMLVideoElement) => (shown = el.currentTime) }) as unknown as RenderingContext,
  );
  vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockImplementation(() => `data:image/jpeg;base64,${shown}`);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const urlOf = (id: string) => `http://media.localhost/${id}.mp4`;
// A 20 s clip across a 1,200 px timeline, with the lane's 34 px high pictures of a 16:9 source.
const clip = { startMs: 0, offsetMs: 0, durationMs: TAKE_MS, speed: 1 };
const tiles = clipTiles(clip, 1200 / TAKE_MS, tileWidth(34, 1920, 1080));

/** Asks for every tile's picture, as a render of the timeline does, until all have come. */
async function render(maker: ThumbnailMaker, sourceId = "rec-a"): Promise<(string | null)[]> {
  const ask = () => tiles.map((tile) => maker.picture(sourceId, TAKE_MS, tile.sourceMs));
  const limit = Date.now() + 5_000;
  for (let shown = ask(); Date.now() < limit; shown = ask()) {
    const wantedAll = shown.every((p, i) => p === `data:image/jpeg;base64,${expectedSeconds(tiles[i].sourceMs)}`);
    if (wantedAll) return shown;
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
  return ask();
}
const expectedSeconds = (sourceMs: number) =>
  (sampleIndex(sampling(TAKE_MS), sourceMs) * sampling(TAKE_MS).stepMs) / 1000;

describe("the timeline's clip pictures", () => {
  it("seeks once for each sample the tiles show, and each tile shows the frame at its time", async () => {
    const maker = new ThumbnailMaker(urlOf, () => undefined);
    const shown = await render(maker);
    expect(shown).toEqual(tiles.map((tile) => `data:image/jpeg;base64,${expectedSeconds(tile.sourceMs)}`));
    const needed = new Set(tiles.map((tile) => sampleIndex(sampling(TAKE_MS), tile.sourceMs)));
    expect(needed.size).toBe(20);
    expect(seeks.length).toBe(needed.size);
    expect(new Set(seeks).size).toBe(seeks.length);
    maker.dispose();
  });

  it("are made once per window: the editor opened again on the take seeks nothing", async () => {
    const first = new ThumbnailMaker(urlOf, () => undefined);
    const shown = await render(first);
    first.dispose();
    const sought = seeks.length;
    clipPictureStore.forget();
    const again = new ThumbnailMaker(urlOf, () => undefined);
    expect(tiles.map((tile) => again.picture("rec-a", TAKE_MS, tile.sourceMs))).toEqual(shown);
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(seeks.length).toBe(sought);
    expect(loads).toEqual([urlOf("rec-a")]);
    again.dispose();
  });

  it(`keeps the pictures of the last ${KEPT_TAKES} takes, and a kept entry that does not read is made anew`, async () => {
    for (let take = 0; take <= KEPT_TAKES; take++) {
      const maker = new ThumbnailMaker(urlOf, () => undefined);
      await render(maker, `rec-${take}`);
      maker.dispose();
    }
    const kept = Object.keys(sessionStorage).filter((name) => name.startsWith("vx-clip-pictures:"));
    expect(kept).toHaveLength(KEPT_TAKES);
    expect(kept.some((name) => name.includes("rec-0.mp4"))).toBe(false);
    sessionStorage.setItem(kept[0], "{not json");
    clipPictureStore.forget();
    seeks = [];
    const maker = new ThumbnailMaker(urlOf, () => undefined);
    const id = /\/(rec-\d)\.mp4/.exec(kept[0])![1];
    const shown = await render(maker, id);
    expect(shown.every((p) => p?.startsWith("data:image/jpeg"))).toBe(true);
    expect(seeks.length).toBe(20);
    maker.dispose();
  });

  it("waits for a frame size that comes after the load (0 × 0 at loadeddata in the web view)", async () => {
    sizeAfterMs = 200;
    const maker = new ThumbnailMaker(urlOf, () => undefined);
    expect(await render(maker)).toEqual(
      tiles.map((tile) => `data:image/jpeg;base64,${expectedSeconds(tile.sourceMs)}`),
    );
    maker.dispose();
  });

  it("a timeline gone while its take still loads leaves the pictures to the one after it", async () => {
    vi.useFakeTimers();
    loadMs = 1_000;
    const ask = (maker: ThumbnailMaker) => tiles.map((tile) => maker.picture("rec-a", TAKE_MS, tile.sourceMs));
    const first = new ThumbnailMaker(urlOf, () => undefined);
    ask(first);
    await vi.advanceTimersByTimeAsync(10);
    first.dispose();
    const second = new ThumbnailMaker(urlOf, () => undefined);
    for (let i = 0; i < 40; i++) {
      ask(second);
      await vi.advanceTimersByTimeAsync(500);
    }
    expect(ask(second)).toEqual(tiles.map((tile) => `data:image/jpeg;base64,${expectedSeconds(tile.sourceMs)}`));
    second.dispose();
  });
});
