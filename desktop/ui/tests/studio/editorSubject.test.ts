// Marks behind the subject: the model's offer and download as the editor follows them, the words of
// each failure, and where the subject's cut-out lands on the card (with a crop, only the crop's part).
import { describe, expect, it } from "vitest";

import { defaultLook } from "../../assets/studio/document/look";
import type { Picture } from "../../assets/picture/backdrop";
import { noAssets, renderFrame, type FrameInput } from "../../assets/picture/frame";
import {
  BROKEN,
  DOWNLOADING,
  downloadFailureText,
  NO_SUBJECT,
  NOT_SAVED,
  offerText,
  OFFLINE,
  sizeText,
  SubjectFinder,
  subjectNote,
  takesLayer,
  type SubjectService,
} from "../../assets/studio/editor/subject";
import { Failure } from "../capture/fakeCore";
import { recordingContext } from "./recordingContext";

describe("the subject's cut-out on the card", () => {
  const picture = { width: 400, height: 200 } as Picture;
  const subject = { width: 400, height: 200 } as Picture;
  const input = (crop: FrameInput["crop"]): FrameInput => ({
    look: { ...defaultLook(), backdropEnabled: false },
    annotations: [{ id: "b", kind: "box", x: 0.2, y: 0.2, width: 0.3, height: 0.3, placement: "behind_subject" }],
    crop,
    transform: { offsetX: 0, offsetY: 0, scale: 1 },
    shapes: [],
    label: "shot",
  });

  it.each([
    { name: "the whole picture", crop: null, source: [0, 0, 400, 200] },
    {
      name: "a crop: only the crop's part",
      crop: { x: 100, y: 50, width: 200, height: 100 },
      source: [100, 50, 200, 100],
    },
  ])("takes the same part of the cut-out as of the picture: $name", ({ crop, source }) => {
    const { ctx, drawn } = recordingContext();
    const layout = renderFrame(ctx, input(crop), { ...noAssets(picture), subject });
    const ofPicture = drawn().find((args) => args[0] === picture);
    const ofSubject = drawn().find((args) => args[0] === subject);
    const place = [layout.contentX, layout.contentY, layout.contentWidth, layout.contentHeight];
    expect(ofPicture?.slice(1)).toStrictEqual([...source, ...place]);
    expect(ofSubject?.slice(1)).toStrictEqual([...source, ...place]);
  });
});

describe("layers a mark may take", () => {
  it.each([
    [{ kind: "box" }, true],
    [{ kind: "arrow" }, true],
    [{ type: "text", text: "Hi" }, true],
    [{ kind: "blur" }, false],
    [{ kind: "magnify" }, false],
    [{ kind: "spotlight" }, false],
  ])("%o can go behind: %s", (item, can) => {
    expect(takesLayer(item)).toBe(can);
  });
});

describe("the subject model's offer", () => {
  it.each([
    [400, "about 1 MB"],
    [181_400_000, "about 181 MB"],
    [181_600_000, "about 182 MB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
    expect(offerText(bytes)).toBe(
      `It downloads once (${text}) and stays on this computer. Your picture isn’t uploaded.`,
    );
  });

  it.each([
    [new Failure("network", "offline"), OFFLINE],
    [new Failure("verify", "digest"), BROKEN],
    [new Failure("io", "disk full"), NOT_SAVED],
    [new Error("odd"), NOT_SAVED],
    [new Failure("cancelled", "stopped"), null],
  ])("a download failing with %o says %s", (failure, text) => {
    expect(downloadFailureText(failure)).toBe(text);
  });
});

/** A subject service the test answers: masks by file, the model there or not, fetches held. */
function fakeService(masks: Record<string, string | null>) {
  const calls: string[] = [];
  const fetches: { resolve: () => void; reject: (e: unknown) => void }[] = [];
  let modelHere = false;
  let progress: Parameters<SubjectService["onProgress"]>[0] = () => undefined;
  const service: SubjectService = {
    mask: (file) => {
      calls.push(`mask ${file}`);
      if (!modelHere) return Promise.reject(new Failure("download", "the subject model is not on this PC yet"));
      const path = masks[file];
      return path === undefined
        ? Promise.reject(new Failure("invalid", "the picture could not be read"))
        : Promise.resolve(path);
    },
    status: () => Promise.resolve({ speech: { bytes: 9 }, subject: { kept: false, bytes: 181_600_000, onDisk: 0 } }),
    fetch: () =>
      new Promise((resolve, reject) =>
        fetches.push({
          resolve: () => {
            modelHere = true;
            resolve(null);
          },
          reject,
        }),
      ),
    onProgress: (handler) => {
      progress = handler;
      return Promise.resolve(null);
    },
    load: (path) => Promise.resolve({ width: 4, height: 2, path } as unknown as Picture),
  };
  return {
    service,
    calls,
    fetches,
    send: (payload: object) => progress(payload),
    haveModel: () => (modelHere = true),
  };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("finding the subject", () => {
  it("offers the model, follows its download, then finds the subject of every waiting picture", async () => {
    const fake = fakeService({ "a.png": "/masks/a.png", "b.png": null });
    const finder = new SubjectFinder(fake.service);
    await Promise.all([finder.find("a.png"), finder.find("b.png")]);
    expect(finder.state("a.png")).toStrictEqual({ state: "needsModel", bytes: 181_600_000 });
    expect(subjectNote(finder.state("a.png"))).toBeNull();

    const done = finder.download();
    await flush();
    expect(finder.state("b.png")).toStrictEqual({ state: "downloading", received: 0, total: 181_600_000 });
    fake.send({ bundle: "speech", received: 5, total: 9 });
    fake.send({ bundle: "subject", received: 1000, total: 4000 });
    expect(finder.state("a.png")).toStrictEqual({ state: "downloading", received: 1000, total: 4000 });
    expect(subjectNote(finder.state("a.png"))).toBe(DOWNLOADING);
    expect(fake.fetches).toHaveLength(1);

    fake.fetches[0].resolve();
    await done;
    const ready = finder.state("a.png");
    expect(ready.state).toBe("ready");
    expect(ready.state === "ready" && (ready.mask as unknown as { path: string }).path).toBe("/masks/a.png");
    expect(finder.state("b.png")).toStrictEqual({ state: "none" });
    expect(subjectNote(finder.state("b.png"))).toBe(NO_SUBJECT);
  });

  it.each([
    [new Failure("network", "unreachable"), OFFLINE],
    [new Failure("verify", "digest"), BROKEN],
    [new Failure("disk", "full"), NOT_SAVED],
  ])("a download failing with %o offers it again with the reason", async (failure, text) => {
    const fake = fakeService({ "a.png": "/masks/a.png" });
    const finder = new SubjectFinder(fake.service);
    await finder.find("a.png");
    const done = finder.download();
    await flush();
    fake.fetches[0].reject(failure);
    await done;
    expect(finder.state("a.png")).toStrictEqual({ state: "needsModel", bytes: 181_600_000, failed: text });
    expect(subjectNote(finder.state("a.png"))).toBe(text);
  });

  it("asks the program once per file, however often the editor asks", async () => {
    const fake = fakeService({ "a.png": "/masks/a.png" });
    fake.haveModel();
    const finder = new SubjectFinder(fake.service);
    await Promise.all([finder.find("a.png"), finder.find("a.png")]);
    await finder.find("a.png");
    expect(fake.calls).toStrictEqual(["mask a.png"]);
    expect(finder.state("a.png").state).toBe("ready");
  });

  it("says why a picture's subject could not be looked for", async () => {
    const fake = fakeService({});
    fake.haveModel();
    const finder = new SubjectFinder(fake.service);
    await finder.find("gone.png");
    expect(subjectNote(finder.state("gone.png"))).toBe("The subject could not be found: the picture could not be read");
  });
});
