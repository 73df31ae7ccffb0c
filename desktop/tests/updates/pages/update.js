// The update window asks for more than it may have: it gets the widest and the lowest size allowed.
(async () => {
  await shell("window", "show");
  await log("UPDATE WINDOW SHOWN");
  // The driving script notes where the window is, then serves fit-now.js.
  await new Promise((resolve) => {
    const wait = async () => ((await fetch("/fit-now.js")).ok ? resolve() : setTimeout(wait, 100));
    wait();
  });
  const fit = await invoke("update_fit", { width: 1000, height: 50 });
  await check("fit", fit.status === 200 && fit.body === null, fit);
  await log("FIT DONE");
})().catch((error) => log(`CHECK script FAIL ${error}`));
