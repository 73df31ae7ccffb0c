// Imported for its side effects by every page except the assistant worker: forwarding of the console
// and of uncaught failures to the log, the local request handlers, and in the eight sending windows
// the usage-event sender.
import { startAnalyticsSender } from "./analyticsSender";
import { addLocalHandler, cloudDriveHandler } from "./bus";
import { installLogForwarding } from "./log";

installLogForwarding();
// WebCodecs as the first GStreamer user of a new web process aborts the process, and every window with
// it; asking a video element about MP4 first sets GStreamer up the ordinary way.
document.createElement("video").canPlayType("video/mp4");
addLocalHandler(cloudDriveHandler(() => import("../cloud/operations")));
startAnalyticsSender();
