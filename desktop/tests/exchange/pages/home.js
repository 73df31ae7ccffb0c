// The home window's part: reveal through the opener, exports with and without a notice, a clipboard
// copy, a picked file; then the settings window picks a folder. `fixture` comes from paths.js.
(async () => {
  // Dialogs belong to a shown window.
  await shell("window", "show");
  const refusal = (path) => `not a file Vestrolux can show: ${path}`;
  const own = await shell("opener", "reveal_item_in_dir", { path: `${fixture.media}/clip.mp4` });
  await check("reveal-own", own.status === 200 && own.body === null, own);
  for (const [name, path] of [["reveal-outside", fixture.outsideFile], ["reveal-missing", `${fixture.media}/never.mp4`],
                              ["reveal-relative", "clip.mp4"], ["reveal-dot-dot", `${fixture.media}/../../../outside/SHOT.PNG`]]) {
    const answer = await shell("opener", "reveal_item_in_dir", { path });
    await check(name, answer.status === 400 && answer.body === refusal(path), answer);
  }

  const recording = await invoke("media_export", { name: "clip.mp4", fileName: "clip.mp4", announce: "recording" });
  await check("export-recording", recording.status === 200 && recording.body === `${fixture.downloads}/clip.mp4`, recording);
  const video = await invoke("media_export", { name: "clip.mp4", fileName: "quiet.mp4", announce: "video" });
  await check("export-video", video.status === 200 && video.body === `${fixture.downloads}/quiet.mp4`, video);
  const saved = await shell("opener", "reveal_item_in_dir", { path: `${fixture.downloads}/quiet.mp4` });
  await check("reveal-saved", saved.status === 200, saved);

  const copied = await invoke("clipboard_copy_picture", { name: "shot.png", fileName: "shot.png" });
  await check("clipboard-copy", copied.status === 200 && copied.body === null, copied);
  await log("CLIPBOARD SET");

  await log("PICKING A FILE");
  const picked = await invoke("file_pick", { kind: "image" });
  const file = picked.body && picked.body[0];
  await check("file-pick", picked.status === 200 && picked.body.length === 1 && file.path === fixture.outsideFile, picked);
  const revealPicked = await shell("opener", "reveal_item_in_dir", { path: fixture.outsideFile });
  await check("reveal-picked", revealPicked.status === 200, revealPicked);

  const settingsDone = new Promise((resolve) => {
    window.__vxReceive = (text) => JSON.parse(text).event === "test://settings-done" && resolve();
  });
  await invoke("window_open", { kind: "settings" });
  await settingsDone;
  await log("TEST DONE");
})().catch((error) => log(`CHECK script FAIL ${error}`));
