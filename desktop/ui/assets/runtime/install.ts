// Imported for its side effects by every page except the assistant worker: forwarding of the console
// and of uncaught failures to the log, and the local request handlers.
import { addLocalHandler, cloudDriveHandler } from "./bus";
import { installLogForwarding } from "./log";

installLogForwarding();
addLocalHandler(cloudDriveHandler(() => import("./cloudOps")));
