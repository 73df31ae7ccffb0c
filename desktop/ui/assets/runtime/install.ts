// Imported for its side effects by every page except the assistant worker: forwarding of the console
// and of uncaught failures to the log, and in the eight sending windows the usage-event sender. Pages
// take it through `boot/boot`, which adds the request handlers of the layers above the runtime.
import { startAnalyticsSender } from "./analyticsSender";
import { installLogForwarding } from "./log";
import { installAudioCopyShim } from "./mediaHelpers";

installLogForwarding();
// WebCodecs as the first GStreamer user of a new web process aborts the process, and every window with
// it; asking a video element about MP4 first sets GStreamer up the ordinary way.
document.createElement("video").canPlayType("video/mp4");
// Float copies out of decoded sound corrupt this web view's heap; every copy goes through the shim.
installAudioCopyShim();
startAnalyticsSender();
