(async () => {
  await shell("window", "show");
  const globals = window.__vxShell || {};
  // The media origin carries the media server's secret: the check says whether it has the right form
  // and never writes it down.
  const mediaShaped = /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{48}$/.test(globals.mediaOrigin ?? "");
  await check("globals", globals.label === "home" && mediaShaped, { label: globals.label, mediaShaped });
  // The fixture page has no policy of its own: a blocked inline script shows the shell's CSP header.
  await check("inline-script-blocked", window.inlineRan === undefined, window.inlineRan);
  await check("foreign-script-blocked", window.foreignRan === undefined, window.foreignRan);

  const isOpen = await invoke("window_is_open", { kind: "home" });
  await check("json-command", isOpen.status === 200 && isOpen.body === true, isOpen);
  const raw = await fetch("/ipc/video_encoder_push", {
    method: "POST",
    headers: { "content-type": "application/octet-stream", "x-session-id": "s1" },
    body: new Uint8Array([104, 105]),
  });
  const rawText = await raw.text();
  await check("raw-command", raw.status === 200 && raw.headers.get("content-type") === "application/octet-stream" && rawText === "s1:hi", rawText);
  const unknown = await invoke("no_such_command", {});
  await check("unknown-command", unknown.status === 400 && unknown.body === "Command no_such_command not found", unknown);
  const badKind = await invoke("window_open", { kind: "scroll-preview" });
  await check("bad-arguments", badKind.status === 400 && badKind.type.startsWith("text/plain") &&
      badKind.body.startsWith("invalid args `kind` for command `window_open`: unknown variant `scroll-preview`"), badKind);
  const missing = await invoke("window_is_open", {});
  await check("missing-argument", missing.status === 400 && missing.body.includes("missing required key kind"), missing);
  const failed = await invoke("media_read", { name: "x" });
  await check("command-failure", failed.status === 400 && failed.body.kind === "io" && failed.body.message === "no media named x", failed);

  await check("window-open-refused", window.open("vestrolux://localhost/windows/home.html") === null, null);
  const asset = await fetch("asset://localhost/etc/hostname").then(() => "loaded", () => "refused");
  await check("asset-outside-scope", asset === "refused", asset);

  const studioReady = once("test://studio-ready");
  await invoke("window_open", { kind: "studio", query: "from=home" });
  const ready = await studioReady;
  await check("event-source", ready.source === "studio", ready);
  const native = once("test://native");
  await invoke("cursor_location");
  const nativeEnvelope = await native;
  await check("native-event", nativeEnvelope.source === null && nativeEnvelope.payload.from === "core", nativeEnvelope);
  const studioGot = once("test://studio-got");
  await shell("event", "emit", { event: "test://broadcast", payload: { n: 1 } });
  await studioGot;

  // A sandboxed frame of the app's own page runs with an opaque origin: its calls are refused.
  const sandboxDone = new Promise((resolve) => addEventListener("message", (event) => event.data.sandbox && resolve(event.data)));
  const frame = document.createElement("iframe");
  frame.sandbox = "allow-scripts";
  frame.src = "/sandbox.svg";
  document.body.appendChild(frame);
  await log(`SANDBOX SAW ${JSON.stringify((await sandboxDone).sandbox)}`);

  // Bodies no page of ours sends are refused with the shell's text, and the program stays.
  const refusal = (area, operation, body) =>
    fetch(`/shell/${area}/${operation}`, { method: "POST", headers: { "content-type": "application/json" }, body })
      .then(async (response) => ({ status: response.status, text: await response.text() }));
  const longPath = "/" + "a".repeat(5000);
  const badFilter = await refusal("dialog", "open", JSON.stringify({ filters: [{ name: 5, extensions: ["png"] }] }));
  await check("dialog-filter-name", badFilter.status === 400 && badFilter.text === "missing or mistyped field `filters`", badFilter);
  const reveal = await refusal("opener", "reveal_item_in_dir", JSON.stringify({ path: longPath }));
  await check("reveal-long-path", reveal.status === 400 && reveal.text === `not a file Vestrolux can show: ${longPath}`, reveal.status);
  const deep = await refusal("event", "emit", `{"event":"test://deep","payload":${"[".repeat(100000)}${"]".repeat(100000)}}`);
  await check("emit-deep-payload", deep.status === 400 && deep.text === "the body is not a JSON object", deep);
  const size = await refusal("window", "set_size", JSON.stringify({ width: 1e300, height: 1e300 }));
  await check("size-out-of-range", size.status === 400 && size.text === "missing or mistyped field `width/height`", size);
  const position = await refusal("window", "set_position", JSON.stringify({ x: 1e300, y: 0 }));
  await check("position-out-of-range", position.status === 400 && position.text === "missing or mistyped field `x/y`", position);
  // The program's event rules: a page never forges the native side's events nor the worker's.
  const forged = await refusal("event", "emit", JSON.stringify({ event: "ai://job", payload: null }));
  await check("event-native-refused", forged.status === 400 && forged.text === "window home may not send ai://job", forged);
  const studioJob = await refusal("event", "emit_to", JSON.stringify({ target: "studio", event: "ai://studio-job", payload: null }));
  await check("event-worker-refused", studioJob.status === 400 && studioJob.text === "window home may not send ai://studio-job", studioJob);
  // A picture drawn in the page goes to the clipboard as image/png; the driving script reads it back.
  const canvas = document.createElement("canvas");
  canvas.width = 6;
  canvas.height = 4;
  const paint = canvas.getContext("2d");
  paint.fillStyle = "#c03";
  paint.fillRect(0, 0, 3, 4);
  const png = canvas.toDataURL("image/png").slice("data:image/png;base64,".length);
  const notPng = await refusal("clipboard", "write_image", JSON.stringify({ image: btoa("GIF89a not a picture") }));
  await check("clipboard-image-not-png", notPng.status === 400 && notPng.text === "the image is not a PNG", notPng);
  const notBase64 = await refusal("clipboard", "write_image", JSON.stringify({ image: "%%%%" }));
  await check("clipboard-image-not-base64", notBase64.status === 400 && notBase64.text === "the image is not base64", notBase64);
  await shell("clipboard", "write_image", { image: png });
  await log(`CLIPBOARD PNG ${png}`);
  // The driving script closes this dialog once it shows.
  const saved = await shell("dialog", "save", { title: "Fixture save", defaultPath: longPath + "/clip.mp4" });
  await check("save-long-default-path", saved === null, saved);

  location.href = "https://example.invalid/";
  await new Promise((resolve) => setTimeout(resolve, 300));
  await check("navigation-refused", location.href.startsWith("vestrolux://localhost/"), location.href);
  await log("TEST DONE");
  await invoke("window_close_self");
})().catch((error) => log(`CHECK script FAIL ${error}`));
