// Checks by hand, downloads the offered version and, in the relaunch scenario, relaunches into it.
// `scenario` comes from scenario.js, written by the driving script.
(async () => {
  const phaseIs = async (words) => {
    for (let i = 0; i < 600; i++) {
      const state = await invoke("update_state");
      if (words.includes(state.body.phase)) return state.body;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return (await invoke("update_state")).body;
  };
  await invoke("update_check_now");
  const offered = await phaseIs(["available", "failed", "upToDate"]);
  await check("offered", offered.phase === "available" && offered.version === "1.0.0", offered);
  await invoke("update_install");
  const ready = await phaseIs(["ready", "failed"]);
  await check("ready", ready.phase === "ready", ready);
  await log("UPDATE READY");
  if (scenario === "relaunch") {
    const relaunch = await invoke("update_relaunch");
    await log(`RELAUNCH ANSWERED ${JSON.stringify(relaunch)}`);
  }
})().catch((error) => log(`CHECK script FAIL ${error}`));
