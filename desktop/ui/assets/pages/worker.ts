// The hidden worker window runs captures and draws nothing; it never mounts a view.
import "../runtime/os";
import "../runtime/install";

// The marker tells its document apart while it loads.
document.documentElement.dataset.page = "worker";
