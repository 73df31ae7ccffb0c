// Stand-in for the library view until the view itself lands: the shell's props, the counts, and the way
// to bring a file in, so that the shell can be used and tested on its own.
import type { ComponentChild } from "preact";

import type { LibraryData } from "../shell/libraryData";

export interface LibraryViewProps {
  data: LibraryData;
  headerExtras: ComponentChild;
  busy: boolean;
  onChooseFile: () => void;
  onOpenRecording: (id: string) => void;
  onOpenShots: () => void;
}

export function LibraryView({ data, headerExtras, busy, onChooseFile, onOpenShots }: LibraryViewProps) {
  const captures =
    data.recordings.filter((r) => !r.pending).length +
    data.history.length +
    data.pinned.filter((p) => !data.history.some((s) => s.id === p.id)).length;
  return (
    <div class="studio-library">
      <header class="studio-head">
        <h1>Studio</h1>
        <span class="flex-1" />
        {headerExtras}
      </header>
      <p>Open something you made, or a video or picture from your computer.</p>
      {data.openCount > 0 && (
        <button type="button" class="button" onClick={onOpenShots}>
          {data.openCount === 1
            ? "1 screenshot is open in the picture studio"
            : `${data.openCount} screenshots are open in the picture studio`}
        </button>
      )}
      <button type="button" class="studio-drop-button" disabled={busy} onClick={onChooseFile}>
        Drop a file here, or choose one
      </button>
      <h2>Library</h2>
      <p>{captures === 1 ? "1 capture" : `${captures} captures`}</p>
    </div>
  );
}
