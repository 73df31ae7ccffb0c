import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it, vi } from "vitest";

import { captureScreenshot, copyBaseName, listTargets } from "../../assets/agent/capture";
import { captureTarget } from "../../assets/agent/checks";
import { TEXTS } from "../../assets/agent/failure";
import { captureIntent } from "../../assets/agent/intent";
import { scaledSize, shrinkToFit } from "../../assets/agent/preview";
import { runJob } from "../../assets/agent/runner";
import { PROBLEMS } from "../../assets/agent/status";
import type { CaptureTarget } from "../../assets/capture/targets";
import { DISPLAY, EDITOR, SECOND_DISPLAY } from "../capture/fakeCore";
import { BackdropUnavailable } from "../../assets/picture/assets";
import { installFakeMedia } from "../studio/fakeMedia";
import { eachTestWithAgentCore, failureOf, fakeIo, job, type AgentCore } from "./agentCore";
import { outputOf } from "./conforms";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

const context = { showPreviews: true, version: "0.4.0" };

describe("capture targets", () => {
  const targets = [DISPLAY, SECOND_DISPLAY, EDITOR] as CaptureTarget[];
  const cases: { name: string; arg: unknown; kind: "screenshot" | "recording"; target?: unknown; code?: string }[] = [
    {
      name: "an area inside its display is a region of it",
      arg: { kind: "area", id: 1, x: 10, y: 20, width: 300, height: 200 },
      kind: "screenshot",
      target: { kind: "display", id: 1, region: { x: 10, y: 20, width: 300, height: 200 }, includeOwnWindows: false },
    },
    {
      name: "an area that crosses the right edge spans displays",
      arg: { kind: "area", id: 2, x: -100, y: 0, width: 300, height: 200 },
      kind: "screenshot",
      target: { kind: "span", area: { x: 1820, y: 0, width: 300, height: 200 }, includeOwnWindows: false },
    },
    {
      name: "an area to the very edge stays a region",
      arg: { kind: "area", id: 1, x: 1620, y: 880, width: 300, height: 200 },
      kind: "recording",
      target: {
        kind: "display",
        id: 1,
        region: { x: 1620, y: 880, width: 300, height: 200 },
        includeOwnWindows: false,
      },
    },
    {
      name: "a display",
      arg: { kind: "display", id: 2 },
      kind: "screenshot",
      target: { kind: "display", id: 2, includeOwnWindows: false },
    },
    {
      name: "a window",
      arg: { kind: "window", id: 77 },
      kind: "recording",
      target: { kind: "window", id: 77, includeOwnWindows: false },
    },
    { name: "a window id that is a display", arg: { kind: "window", id: 1 }, kind: "screenshot", code: "not_found" },
    { name: "an unknown display", arg: { kind: "display", id: 9 }, kind: "screenshot", code: "not_found" },
    { name: "an area key on a display", arg: { kind: "display", id: 1, x: 0 }, kind: "screenshot", code: "invalid" },
    {
      name: "an area of no width",
      arg: { kind: "area", id: 1, x: 0, y: 0, width: 0, height: 5 },
      kind: "screenshot",
      code: "invalid",
    },
    {
      name: "an area missing y",
      arg: { kind: "area", id: 1, x: 0, width: 5, height: 5 },
      kind: "screenshot",
      code: "invalid",
    },
    { name: "a negative id", arg: { kind: "display", id: -1 }, kind: "screenshot", code: "invalid" },
    { name: "an id past 32 bits", arg: { kind: "display", id: 4_294_967_296 }, kind: "screenshot", code: "invalid" },
    { name: "another kind", arg: { kind: "camera", id: 0 }, kind: "screenshot", code: "invalid" },
    { name: "not an object", arg: "display", kind: "screenshot", code: "invalid" },
  ];
  it.each(cases)("$name", async ({ arg, kind, target, code }) => {
    const build = async () => captureIntent(kind, captureTarget(arg), targets, false).target;
    if (code) expect((await failureOf(build())).code).toBe(code);
    else expect(await build()).toStrictEqual(target);
  });
});

describe("copy names", () => {
  const pair = "\u{1F600}";
  const cases = [
    { label: "Vestrolux-2026-01-02-03-04-05", name: "Vestrolux-2026-01-02-03-04-05" },
    { label: "a/b\\\\c::d\u0007e", name: "a-b-c-d-e" },
    { label: " ..-- .hidden ", name: "hidden" },
    { label: "../..", name: "Vestrolux" },
    { label: "", name: "Vestrolux" },
    { label: "x".repeat(200), name: "x".repeat(150) },
    // The 150th unit is the first half of an emoji: the cut keeps the whole emoji out.
    { label: "x".repeat(149) + pair + "tail", name: "x".repeat(149) },
    { label: "x".repeat(148) + pair + "tail", name: "x".repeat(148) + pair },
  ];
  it.each(cases)("$label", ({ label, name }) => {
    const base = copyBaseName(label);
    expect(base).toBe(name);
    expect(encodeURIComponent(base)).toBeTypeOf("string");
  });
});

describe("previews", () => {
  it("keeps the largest size and first quality that fit, shrinking by a quarter", async () => {
    const tried: string[] = [];
    // Bytes grow with the area and the quality; only small encodings fit.
    const bytes = await shrinkToFit(4000, 2000, async (w, h, q) => {
      tried.push(`${w}x${h}@${q}`);
      return new Uint8Array(Math.round(w * h * q * 1.2));
    });
    expect(tried).toStrictEqual(["1280x640@0.85", "1280x640@0.65", "1280x640@0.45", "960x480@0.85", "960x480@0.65"]);
    expect(bytes.byteLength).toBeLessThanOrEqual(409_600);
  });

  it("never draws larger than the picture, and fails once one pixel does not fit", async () => {
    const sizes: string[] = [];
    const failure = await failureOf(
      shrinkToFit(3, 2, async (w, h) => (sizes.push(`${w}x${h}`), new Uint8Array(500_000))),
    );
    expect(failure.code).toBe("failed");
    expect([...new Set(sizes)]).toStrictEqual(["3x2", "2x1", "1x1"]);
  });

  it("keeps each side at least one pixel", () => {
    expect(scaledSize(5000, 2, 1280)).toStrictEqual({ width: 1280, height: 1 });
  });
});

describe("list_targets and vestrolux_status", () => {
  it("lists displays in pixels and points, and windows in points", async () => {
    core.on("capture_targets", () => [
      { ...DISPLAY, scale: 1.5 },
      SECOND_DISPLAY,
      { ...EDITOR, appName: null, onScreen: false },
    ]);
    const { result } = await listTargets();
    expect(result).toStrictEqual({
      displays: [
        {
          id: 1,
          name: "Display 1",
          width: 2880,
          height: 1620,
          main: true,
          x: 0,
          y: 0,
          pointWidth: 1920,
          pointHeight: 1080,
        },
        {
          id: 2,
          name: "Display 2",
          width: 1280,
          height: 1024,
          main: false,
          x: 1920,
          y: 0,
          pointWidth: 1280,
          pointHeight: 1024,
        },
      ],
      windows: [{ id: 77, app: "", title: "notes.txt", width: 800, height: 600, x: 100, y: 100, onScreen: false }],
    });
  });

  it("needs screen recording for the list", async () => {
    core.on("permissions_status", () => ({ screen: "denied", microphone: "granted", camera: "granted" }));
    expect((await failureOf(listTargets())).code).toBe("permission");
  });

  const statusCases = [
    { screen: "granted", microphone: "granted", problems: [] },
    { screen: "denied", microphone: "granted", problems: [PROBLEMS.screen] },
    { screen: "granted", microphone: "restricted", problems: [PROBLEMS.microphone] },
    { screen: "not_determined", microphone: "denied", problems: [PROBLEMS.screen, PROBLEMS.microphone] },
    { screen: "granted", microphone: "not_determined", problems: [] },
  ];
  // The answer once carried `allowed`, a field the tool's output list does not have.
  it("answers only the fields of vestrolux_status's output list", async () => {
    core.on("permissions_status", () => ({ screen: "granted", microphone: "granted", camera: "granted" }));
    await runJob(job("1", "vestrolux_status"));
    const result = (core.replies[0].json as { result: Record<string, unknown> }).result;
    const output = outputOf("vestrolux_status") as { properties: Record<string, unknown> };
    expect(Object.keys(result).filter((key) => !(key in output.properties))).toStrictEqual([]);
    expect(Object.keys(output.properties).sort()).toStrictEqual([
      "enabled",
      "follow_system_accent",
      "include_own_windows",
      "microphone",
      "problems",
      "screenRecording",
      "version",
    ]);
  });

  it.each(statusCases)(
    "status with screen $screen and microphone $microphone",
    async ({ screen, microphone, problems }) => {
      core.on("permissions_status", () => ({ screen, microphone, camera: "granted" }));
      core.store.set("vestrolux_follow_system_accent", false);
      await runJob(job("1", "vestrolux_status"));
      expect(core.replies[0].json).toStrictEqual({
        result: {
          version: "0.4.0",
          enabled: true,
          screenRecording: screen === "granted",
          microphone: microphone === "granted",
          problems,
          follow_system_accent: false,
          include_own_windows: false,
        },
      });
    },
  );

  it("set_accent stores the switch and answers it as stored", async () => {
    await runJob(job("1", "set_accent", { follow_system: false }));
    await runJob(job("2", "set_accent", { follow_system: "no" }));
    expect(core.store.get("vestrolux_follow_system_accent")).toBe(false);
    expect(core.replies.map((r) => r.json)).toStrictEqual([
      { result: { follow_system: false } },
      { error: { code: "invalid" } },
    ]);
  });
});

describe("capture_screenshot", () => {
  const shoot = (args: Record<string, unknown>, io = fakeIo(), showPreviews = true) =>
    captureScreenshot(job("4", "capture_screenshot", args), { ...context, showPreviews }, io);
  const display = { target: { kind: "display", id: 1 } };

  it("takes the display through the capture routine and answers the kept record and its file", async () => {
    const io = fakeIo();
    const { result, preview } = await shoot(display, io);
    const name = `shot-${io.clock - 120}.png`;
    expect(core.called("capture_screenshot")[0].args).toStrictEqual({
      target: { kind: "display", id: 1, includeOwnWindows: false },
      name,
    });
    expect(result).toStrictEqual({
      id: name.replace(".png", ""),
      files: [{ path: `/home/person/Videos/Vestrolux/${name}`, width: 1920, height: 1080, styled: false }],
    });
    expect(preview).toStrictEqual(new Uint8Array([0xff, 0xd8, 0xff, 0xd9]));
    expect(core.store.get("vestrolux_history")).toHaveLength(1);
    // The window steps do nothing: the agent page is never shown.
    expect(core.shellOps()).not.toContain("window:hide");
    expect(core.names()).not.toContain("window_close_self");
  });

  it.each([
    { name: "preview false", args: { ...display, preview: false }, showPreviews: true, decoded: 0 },
    { name: "previews turned off", args: display, showPreviews: false, decoded: 0 },
    { name: "a preview", args: display, showPreviews: true, decoded: 1 },
  ])("answers the captured size and decodes the file only to draw $name", async ({ args, showPreviews, decoded }) => {
    core.on("capture_screenshot", (call) => ({ name: call.name, width: 1366, height: 768 }));
    const io = fakeIo();
    const loadPicture = vi.spyOn(io, "loadPicture");
    const { result, preview } = await shoot(args, io, showPreviews);
    expect(result.files).toMatchObject([{ width: 1366, height: 768 }]);
    expect(loadPicture).toHaveBeenCalledTimes(decoded);
    expect(preview === null).toBe(decoded === 0);
  });

  it("saves a copy named after the library's label where the assistant asked", async () => {
    core.on("ai_save_copy", (args) => `/home/person/Desktop/${String(args.fileName)}`);
    const io = fakeIo();
    const { result } = await shoot({ ...display, save_to: "~/Desktop" }, io);
    const label = (core.store.get("vestrolux_history") as { label: string }[])[0].label;
    expect(core.called("ai_job_progress").map((c) => c.args.text)).toStrictEqual(["Saving a copy"]);
    expect(core.called("ai_save_copy")[0].args).toStrictEqual({
      id: "4",
      name: `shot-${io.clock - 120}.png`,
      fileName: `${label}.png`,
      exported: false,
    });
    expect((result.files as { savedTo: string }[])[0].savedTo).toBe(`/home/person/Desktop/${label}.png`);
  });

  const failures: {
    name: string;
    args?: Record<string, unknown>;
    prepare: (core: AgentCore) => void;
    code: string;
    message?: string;
    captured: boolean;
  }[] = [
    ...[
      { frame: "windows-classic" },
      { shadow: "deep" },
      { radius: 2.5 },
      { backdrop: "" },
      { backdrop: "b" },
      { backdrop: "color:black" },
      { backdrop: "gradient:" },
      { tint: "red" },
    ].map((style) => ({
      name: `a style of ${JSON.stringify(style)}`,
      args: { ...display, style },
      prepare: () => undefined,
      code: "invalid",
      captured: false,
    })),
    {
      name: "a style out of range",
      args: { ...display, style: { padding: 401 } },
      prepare: () => undefined,
      code: "invalid",
      captured: false,
    },
    {
      name: "an unknown key",
      args: { ...display, zoom: 2 },
      prepare: () => undefined,
      code: "invalid",
      captured: false,
    },
    { name: "a busy capture", prepare: (c) => c.on("ai_capture_busy", () => true), code: "busy", captured: false },
    {
      name: "no screen recording",
      prepare: (c) => c.on("permissions_status", () => ({ screen: "denied" })),
      code: "permission",
      captured: false,
    },
    {
      name: "an unavailable captures folder",
      prepare: (c) => c.fail("capture_screenshot", "folder", "/gone"),
      code: "failed",
      message:
        "The captures folder is unavailable. Ask the person to choose it again in Vestrolux → Settings → Capture.",
      captured: true,
    },
    {
      name: "a grab refused for permission",
      prepare: (c) => c.fail("capture_screenshot", "permission", "no"),
      code: "permission",
      captured: true,
    },
    {
      name: "a window that gave no picture",
      args: { target: { kind: "window", id: 77 } },
      prepare: (c) => c.fail("capture_screenshot", "capture", "no picture"),
      code: "failed",
      message:
        "Linux gave Vestrolux no picture of that window: it may be minimised or on another desktop. Ask the person to bring it to the front, or capture a window whose onScreen is true.",
      captured: true,
    },
    {
      name: "a window that closed meanwhile",
      args: { target: { kind: "window", id: 77 } },
      prepare: (c) => {
        c.fail("capture_screenshot", "capture", "no such window");
        c.on("capture_target_info", () => null);
      },
      code: "not_found",
      captured: true,
    },
    {
      name: "a display that gave no picture",
      prepare: (c) => c.fail("capture_screenshot", "capture", "no picture"),
      code: "failed",
      captured: true,
    },
    {
      name: "a picture the page cannot locate",
      prepare: (c) => c.on("media_locate", () => null),
      code: "failed",
      captured: true,
    },
  ];
  describe("with a style", () => {
    const dark = { backdrop: "color:dark", padding: 64, frame: "none", shadow: "none" };

    it("answers the plain file and then the styled one, written beside it in pieces of 1 MiB", async () => {
      const written = installFakeMedia(core);
      const io = fakeIo();
      const render = vi.spyOn(io, "renderStyled");
      const { result } = await shoot({ ...display, style: dark }, io);
      const name = `shot-${io.clock - 120}`;
      expect(result.files).toStrictEqual([
        { path: `/home/person/Videos/Vestrolux/${name}.png`, width: 1920, height: 1080, styled: false },
        { path: `/home/person/Videos/Vestrolux/${name}-styled.png`, width: 1856, height: 1100, styled: true },
      ]);
      expect(written.writes).toStrictEqual(["create 1048576", "append 1048576", "append 402848", "commit 0"]);
      expect(written.files.get(`${name}-styled.png`)).toHaveLength(2_500_000);
      expect(core.called("ai_job_progress").map((c) => c.args.text)).toStrictEqual(["Preparing the backdrop"]);
      const [, look, label] = render.mock.calls[0];
      const history = core.store.get("vestrolux_history") as { label: string }[];
      expect(look).toMatchObject({
        type: "solid",
        solidColor: "#18181b",
        linkPadding: true,
        paddingAll: 64,
        paddingLeft: 64,
        windowFrame: "none",
        shadowStyle: "none",
        windowTitle: history[0].label,
      });
      expect(label).toBe(history[0].label);
    });

    it("leaves the look's defaults where the style says nothing", async () => {
      installFakeMedia(core);
      const io = fakeIo();
      const render = vi.spyOn(io, "renderStyled");
      await shoot({ ...display, style: {} }, io);
      expect(render.mock.calls[0][1]).toMatchObject({
        type: "custom_gradient",
        windowFrame: "mac-dark",
        paddingAll: 64,
      });
    });

    it("saves both copies, the styled one named after the plain one", async () => {
      installFakeMedia(core);
      core.on("ai_save_copy", (args) => `/home/person/Desktop/${String(args.fileName)}`);
      const io = fakeIo();
      const { result } = await shoot({ ...display, style: dark, save_to: "~/Desktop" }, io);
      const label = (core.store.get("vestrolux_history") as { label: string }[])[0].label;
      expect(core.called("ai_save_copy").map((c) => [c.args.name, c.args.fileName])).toStrictEqual([
        [`shot-${io.clock - 120}.png`, `${label}.png`],
        [`shot-${io.clock - 120}-styled.png`, `${label} styled.png`],
      ]);
      expect((result.files as { savedTo: string }[]).map((f) => f.savedTo)).toStrictEqual([
        `/home/person/Desktop/${label}.png`,
        `/home/person/Desktop/${label} styled.png`,
      ]);
    });

    it.each([
      { name: "a backdrop that cannot be had", thrown: new BackdropUnavailable("offline"), message: TEXTS.backdrop },
      { name: "a drawing that fails", thrown: new Error("no canvas"), message: "" },
    ])("fails for $name, writing no styled file", async ({ thrown, message }) => {
      const written = installFakeMedia(core);
      const io = fakeIo();
      io.renderStyled = () => Promise.reject(thrown);
      expect(await failureOf(shoot({ ...display, style: dark }, io))).toStrictEqual({ code: "failed", message });
      expect([...written.files.keys()].filter((n) => n.endsWith("-styled.png"))).toStrictEqual([]);
    });
  });

  it.each(failures)("fails for $name", async ({ args, prepare, code, message, captured }) => {
    prepare(core);
    const failure = await failureOf(shoot(args ?? display));
    expect(failure).toStrictEqual({ code, message: message ?? "" });
    expect(core.called("capture_screenshot").length > 0).toBe(captured);
  });
});

describe("failure texts", () => {
  it("are all known to the bridge, which passes on no other sentence", () => {
    const file = resolve(import.meta.dirname, "../../../src/ai_bridge/fence/worker_messages.json");
    const known = (JSON.parse(readFileSync(file, "utf8")) as { messages: unknown[] }).messages;
    for (const text of Object.values(TEXTS)) expect(known).toContain(text);
  });
});

describe("set_teleprompter", () => {
  it("stores the script, speed and size, opens the window and answers what is stored", async () => {
    let open = false;
    core.on("teleprompter_open", () => void (open = true));
    core.on("window_is_open", () => open);
    await runJob(job("1", "set_teleprompter", { script: "Hello there", speed: 150, text_size: 40, open: true }));
    expect(core.replies[0].json).toStrictEqual({
      result: { open: true, speed: 150, text_size: 40, script_length: 11 },
    });
    expect(core.store.get("vestrolux_teleprompter_script")).toBe("Hello there");
  });

  it("with only open, keeps the stored script and reads stored values back inside their ranges", async () => {
    core.store.set("vestrolux_teleprompter_script", "Kept");
    core.store.set("vestrolux_teleprompter_speed", 999.4);
    await runJob(job("1", "set_teleprompter", { open: false }));
    expect(core.called("teleprompter_close")).toHaveLength(1);
    expect(core.replies[0].json).toStrictEqual({
      result: { open: false, speed: 240, text_size: 32, script_length: 4 },
    });
  });

  it.each([
    { args: { speed: 59 } },
    { args: { text_size: 72.5 } },
    { args: { script: "x".repeat(100_001) } },
    { args: { open: "yes" } },
    { args: { volume: 1 } },
  ])("refuses $args without storing anything", async ({ args }) => {
    await runJob(job("1", "set_teleprompter", args));
    expect(core.replies[0].json).toStrictEqual({ error: { code: "invalid" } });
    expect(core.called("store_set")).toHaveLength(0);
  });
});
