// The hidden worker window runs a shortcut's capture and draws nothing; it never mounts a view.
import "../runtime/os";
import "../boot/boot";
import { runWorker } from "../capture/worker";

// The marker tells its document apart while it loads.
document.documentElement.dataset.page = "worker";
void runWorker(location.search);
