// The about box: the program's name and version, the maker's site and tutorials, and the update check.
import { X } from "lucide-preact";
import { useDisposables } from "../../runtime/disposables";

import { windows } from "../../runtime/os";
import { useTheme } from "../../runtime/useTheme";
import { rightsNotice, useVersion } from "../settings/about";
import { TUTORIALS_URL, WEBSITE_URL } from "../settings/links";
import { openUrl } from "../settings/shell";
import { useUpdateState } from "../settings/useUpdateState";
import { startDragging } from "../drag";

export function AboutWindow() {
  useTheme();
  const version = useVersion();
  const update = useUpdateState();
  const close = () => void windows.closeSelf().catch(() => undefined);
  useDisposables((bag) => {
    bag.listen(window, "keydown", (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      close();
    });
  }, []);
  const open = (url: string) => void openUrl(url).catch(() => undefined);
  return (
    <div class="system-window about select-none" onMouseDown={startDragging}>
      <button type="button" class="caption-close" aria-label="Close" title="Close" onClick={close}>
        <X size={16} aria-hidden="true" />
      </button>
      <img src="/icon.png" alt="" width={96} height={96} draggable={false} />
      <h1 class="about-name">Vestrolux</h1>
      <p class="text-muted">Version {version}</p>
      <div class="about-links">
        <button type="button" class="button" onClick={() => open(TUTORIALS_URL)}>
          How-To Videos
        </button>
        <button type="button" class="button" onClick={() => open(WEBSITE_URL)}>
          Website
        </button>
        {update.state?.phase !== "disabled" && (
          <button type="button" class="button" onClick={() => void update.checkNow().catch(() => undefined)}>
            Check for Updates…
          </button>
        )}
      </div>
      <p class="about-rights text-faint">{rightsNotice()}</p>
    </div>
  );
}
