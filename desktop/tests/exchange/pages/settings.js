// The settings window's part: a folder picked in the folder dialog becomes the export folder; one
// never picked is refused.
(async () => {
  // Dialogs belong to a shown window.
  await shell("window", "show");
  const home = await invoke("export_folder_use", { path: fixture.unpicked });
  await check("unpicked-refused", home.status === 400 &&
      home.body.message === `pick the folder in the folder dialog first: ${fixture.unpicked}`, home);
  await log("PICKING A FOLDER");
  const chosen = await shell("dialog", "open", { directory: true, title: "Fixture folder", defaultPath: fixture.chosen });
  await check("folder-dialog", chosen.status === 200 && chosen.body === fixture.chosen, chosen);
  const used = await invoke("export_folder_use", { path: fixture.chosen });
  await check("picked-used", used.status === 200 && used.body.path === fixture.chosen && used.body.isDefault === false, used);
  await shell("event", "emit_to", { target: "home", event: "test://settings-done", payload: null });
})().catch((error) => log(`CHECK script FAIL ${error}`));
