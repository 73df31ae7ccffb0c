// The hidden agent window runs assistant jobs and draws nothing. Of the page-wide handlers it takes only
// the forwarding of its console and failures to the log.
import "../runtime/os";
import { installLogForwarding } from "../runtime/log";
import { startAgent } from "../agent/page";

installLogForwarding();
// The marker tells its document apart while it loads.
document.documentElement.dataset.page = "agent";
startAgent();
