// Imported for its side effects by every page except the assistant worker: forwarding of the console
// and of uncaught failures to the log, the local request handlers, and in the eight sending windows
// the usage-event sender.
import { startAnalyticsSender } from "./analyticsSender";
import { addLocalHandler, cloudDriveHandler } from "./bus";
import { installLogForwarding } from "./log";

installLogForwarding();
addLocalHandler(cloudDriveHandler(() => import("./cloudOps")));
startAnalyticsSender();
