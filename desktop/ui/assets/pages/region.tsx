// The area picker page: one per display, over the whole display.
import "../runtime/os";
import "../boot/boot";
import "../styles/main.css";
import "../overlays/overlay.css";

import { startCapture } from "../capture/startCapture";
import { mount } from "../runtime/mount";
import { parseRegionQuery } from "../overlays/query";
import { RegionError, RegionPicker } from "../overlays/regionPicker";
import { REGION_TEXTS } from "../overlays/texts";

const query = parseRegionQuery(window.location.search);

function RegionPage() {
  if (!query) return <RegionError text={REGION_TEXTS.unreadable} />;
  return <RegionPicker query={query} start={(intent) => startCapture(intent)} />;
}

// The focus display's picker takes the keyboard once it shows: asked before that, the window manager
// has nothing to give it to, and Esc would go to the window below.
mount(<RegionPage />, { focus: query?.focus ?? false });
