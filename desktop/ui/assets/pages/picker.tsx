// The window picker page: one per display, over the whole display.
import "../runtime/os";
import "../boot/boot";
import "../styles/main.css";
import "../overlays/overlay.css";

import { defaultDeps, startCapture } from "../capture/startCapture";
import { mount } from "../runtime/mount";
import { parsePickerQuery } from "../overlays/query";
import { WindowPicker, closeWindowPickers } from "../overlays/windowPicker";

function PickerPage() {
  const query = parsePickerQuery(window.location.search);
  if (!query) return null;
  // The pickers close all together, not one by one.
  const deps = { ...defaultDeps(), closeSelf: closeWindowPickers };
  return <WindowPicker query={query} start={(intent) => startCapture(intent, deps)} />;
}

mount(<PickerPage />, { focus: false });
