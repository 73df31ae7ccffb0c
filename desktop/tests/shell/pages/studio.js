(async () => {
  await log(`STUDIO QUERY ${location.search}`);
  on("test://native", () => log("STUDIO GOT test://native"));
  on("test://broadcast", async (envelope) => {
    await log(`STUDIO GOT test://broadcast from ${envelope.source}`);
    await shell("event", "emit_to", { target: "home", event: "test://studio-got", payload: null });
    if (new URLSearchParams(location.search).get("from") === "home") await invoke("window_close_self");
  });
  await shell("event", "emit", { event: "test://studio-ready", payload: null });
})();
