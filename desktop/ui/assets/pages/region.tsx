// The area picker page: one per display, over the whole display.
import "../runtime/os";
import "../runtime/install";
import "../styles/main.css";
import "../overlays/overlay.css";

import { startCapture } from "../capture/startCapture";
import { mount } from "../runtime/mount";
import { parseRegionQuery } from "../overlays/query";
import { RegionError, RegionPicker } from "../overlays/regionPicker";
import { REGION_TEXTS } from "../overlays/texts";

function RegionPage() {
  const query = parseRegionQuery(window.location.search);
  if (!query) return <RegionError text={REGION_TEXTS.unreadable} />;
  return <RegionPicker query={query} start={(intent) => startCapture(intent)} />;
}

mount(<RegionPage />, { focus: false });
