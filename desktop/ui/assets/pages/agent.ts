// The hidden agent window runs jobs and draws nothing; the marker tells its document apart while it loads.
document.documentElement.dataset.page = "agent";
