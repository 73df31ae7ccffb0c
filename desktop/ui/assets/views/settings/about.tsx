// About: the program's name and version, the maker's site and tutorials, and the update check.
import { useEffect, useState } from "preact/hooks";

import { VERSION } from "../../runtime/identity";
import { errorText } from "../../runtime/os";
import { Group, Row } from "./controls";
import { TUTORIALS_URL, WEBSITE_TEXT, WEBSITE_URL } from "./links";
import { appVersion, openUrl } from "./shell";
import { useUpdateState } from "./useUpdateState";

/** The program's version from the shell, the built-in one until it answers. */
export function useVersion(): string {
  const [version, setVersion] = useState(VERSION);
  useEffect(() => {
    void appVersion()
      .then((answer) => typeof answer === "string" && answer !== "" && setVersion(answer))
      .catch(() => undefined);
  }, []);
  return version;
}

export function rightsNotice(now: Date = new Date()): string {
  return `© ${now.getFullYear()} Vestrolux. All rights reserved.`;
}

export function AboutSection() {
  const version = useVersion();
  const update = useUpdateState();
  const [error, setError] = useState<string | null>(null);
  const open = (url: string) => void openUrl(url).catch((failure: unknown) => setError(errorText(failure)));
  return (
    <div class="settings-section">
      <div class="settings-about">
        <img src="/icon.png" alt="" width={64} height={64} draggable={false} />
        <div>
          <div class="settings-about-name">Vestrolux</div>
          <div class="text-muted">Version {version}</div>
        </div>
      </div>
      <Group>
        <Row label="Website" description={WEBSITE_TEXT} error={error}>
          <button type="button" class="button" onClick={() => open(WEBSITE_URL)}>
            Open
          </button>
        </Row>
        <Row label="How-To Videos" description="Short tutorials on Vestrolux's YouTube channel.">
          <button type="button" class="button" onClick={() => open(TUTORIALS_URL)}>
            Watch
          </button>
        </Row>
        {update.state?.phase !== "disabled" && (
          <Row label="Software Update" description="Vestrolux asks before installing anything." error={update.error}>
            <button
              type="button"
              class="button"
              onClick={() => void update.checkNow().catch((failure: unknown) => setError(errorText(failure)))}
            >
              Check for Updates…
            </button>
          </Row>
        )}
      </Group>
      <p class="settings-rights text-faint">{rightsNotice()}</p>
    </div>
  );
}
