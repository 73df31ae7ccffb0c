// Imported for its side effects by every page except the assistant worker: forwarding of the console
// and of uncaught failures to the log, and in the eight sending windows the usage-event sender. Pages
// take it through `boot/boot`, which adds the request handlers of the layers above the runtime.
import { startAnalyticsSender } from "./analyticsSender";
import { installLogForwarding } from "./log";
import { installAudioCopyShim } from "./mediaHelpers";
import { prepareMediaStackAtStart } from "./mediaStack";

installLogForwarding();
// GStreamer set up before any WebCodecs use (see `mediaStack`).
prepareMediaStackAtStart();
// Float copies out of decoded sound corrupt this web view's heap; every copy goes through the shim.
installAudioCopyShim();
startAnalyticsSender();
