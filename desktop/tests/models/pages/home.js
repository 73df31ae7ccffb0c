// Starts the subject bundle's download when the scenario asks for it; `scenario` comes from
// scenario.js, written by the driving script.
(async () => {
  if (scenario !== "fetch") return;
  await log("FETCH STARTED");
  const answer = await invoke("models_fetch", { bundle: "subject" });
  await log(`FETCH ANSWERED ${JSON.stringify(answer)}`);
})().catch((error) => log(`CHECK script FAIL ${error}`));
