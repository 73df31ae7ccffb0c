// The studio window: picks its view from the query, brings files in (drops, the file dialog, files the
// program was opened with), stops a take no other window shows, and keeps the library data current.
import "./studio.css";

import { useCallback, useEffect, useRef, useState } from "preact/hooks";

import { runUpkeep } from "../../capture/upkeep";
import { takeStopper, type TakeStopper } from "../../capture/stopTake";
import { Uploads } from "../../publish/Uploads";
import { uploadRefusal } from "../../publishing-accounts/live";
import { kv, type StorageChanges } from "../../runtime/kv";
import { capture, errorText, files, windows } from "../../runtime/os";
import { useTheme } from "../../runtime/useTheme";
import { ThemeButton } from "../../views/themeButton";
import { useUpdateState } from "../../views/settings/useUpdateState";
import { droppedSource } from "../imports/dropped";
import { openOne, openSeveral, type OpenParts } from "../imports/open";
import { fromPicked, refusedFiles, pickedFiles, type Source } from "../imports/picked";
import { PictureEditor } from "../editor/view";
import { LibraryView } from "../library/view";
import { DROP_TEXT, installDrops, routeVideoDrop } from "./drops";
import { EMPTY_LIBRARY, applyChanges, loadLibraryData, type LibraryData } from "./libraryData";
import { hasOnceKeys, readStudioQuery, withoutOnceKeys } from "./query";
import { UpdateNote } from "./updateNote";

export const NOT_OPENED = "That file could not be opened.";
export const FILE_EVENT = "vestrolux:file";

/** The session key of the line a page keeps for the next page of the window. */
const NOTE_KEY = "vestrolux_studio_note";
const LIST_KEYS = ["vestrolux_recordings", "vestrolux_history", "vestrolux_pinned_screenshots"];

/** A failure's own text when it has one, else the general one. */
export function failureText(failure: unknown): string {
  const text = typeof failure === "object" && failure !== null && "message" in failure ? errorText(failure) : "";
  return text || NOT_OPENED;
}

export interface StudioHost {
  search: string;
  /** Moves to another view: a new query, which reloads the page. */
  navigate: (query: string) => void;
  /** Replaces the address's query without a reload. */
  replaceQuery: (query: string) => void;
  /** Keeps a line for the next page of this window to show once (a move to another view reloads). */
  keepNote?: (text: string) => void;
  /** The line the page before kept, taken so that it shows once; null when there is none. */
  takeNote?: () => string | null;
  target: Window;
  /** Makes a recording's thumbnail frame; the default draws it in the page. */
  frame?: (url: string) => Promise<string | null>;
  /** How imports decode, probe and read files; the defaults work in the page. */
  parts?: OpenParts;
}

export const browserHost = (): StudioHost => ({
  search: window.location.search,
  navigate: (query) => {
    window.location.search = query;
  },
  replaceQuery: (query) => window.history.replaceState(null, "", `${window.location.pathname}${query}`),
  keepNote: (text) => {
    try {
      sessionStorage.setItem(NOTE_KEY, text);
    } catch {
      // Without session storage the line shows only until the move.
    }
  },
  takeNote: () => {
    try {
      const text = sessionStorage.getItem(NOTE_KEY);
      sessionStorage.removeItem(NOTE_KEY);
      return text;
    } catch {
      return null;
    }
  },
  target: window,
});

/** Whether a window of the take is open to stop it itself. */
async function takeHasWindow(): Promise<boolean> {
  const open = await Promise.all(
    ["panel", "recorder"].map((kind) =>
      windows.isOpen(kind).then(
        (answer) => answer === true,
        () => false,
      ),
    ),
  );
  return open.some(Boolean);
}

export function Studio({ host }: { host: StudioHost }) {
  const [query] = useState(() => readStudioQuery(host.search));
  const theme = useTheme();
  const update = useUpdateState();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(() => host.takeNote?.() ?? null);
  const [dragging, setDragging] = useState(false);
  const [data, setData] = useState<LibraryData | null>(null);
  const stopper = useRef<TakeStopper | null>(null);
  stopper.current ??= takeStopper(host.frame);

  const openSource = useCallback(
    async (source: () => Promise<Source>) => {
      setBusy(true);
      try {
        host.navigate(await openOne(await source(), host.parts));
      } catch (failure) {
        setBusy(false);
        setError(failureText(failure));
      }
    },
    [host],
  );

  const chooseFile = useCallback(async () => {
    setError(null);
    let picked;
    try {
      picked = pickedFiles(await files.pick("media", false))[0];
    } catch (failure) {
      setError(failureText(failure));
      return;
    }
    if (picked) await openSource(() => fromPicked(picked, host.parts?.fetcher));
  }, [openSource]);

  const stopTake = useCallback(async () => {
    const answer = await stopper.current!.stop();
    if (answer.status === "failed") setError(answer.error);
  }, []);

  // Once at load: files the program was opened with, a stop asked of this window, the file dialog.
  useEffect(() => {
    if (hasOnceKeys(host.search)) host.replaceQuery(withoutOnceKeys(host.search));
    if (query.stopRecording) void stopTake();
    if (query.opened) {
      void (async () => {
        try {
          const answer = await files.takeOpened();
          const opened = pickedFiles(answer);
          const refused = refusedFiles(answer).join(" ");
          if (refused !== "") setError(refused);
          if (opened.length === 0) return;
          // The view the files open in is a new page: it says which files were not opened.
          if (refused !== "") host.keepNote?.(refused);
          setBusy(true);
          host.navigate(
            await openSeveral(
              opened.map((file) => () => fromPicked(file, host.parts?.fetcher)),
              host.parts,
            ),
          );
        } catch (failure) {
          setBusy(false);
          setError(failureText(failure));
        }
      })();
    }
    if (query.importAtLoad) void chooseFile();
    // Once per page: the query does not change without a reload.
  }, []);

  // A stop asked of every window: this one acts only when no window of the take is there to do it.
  useEffect(() => {
    let live = true;
    const unlisten = capture.onStopRequested(() => {
      void takeHasWindow().then((shown) => {
        if (live && !shown) void stopTake();
      });
    });
    return () => {
      live = false;
      void unlisten.then((off) => off());
    };
  }, [stopTake]);

  // The library: upkeep first, then the data, then every change another window makes.
  useEffect(() => {
    if (query.mode !== "picture") return;
    let live = true;
    let failed = false;
    const load = () =>
      loadLibraryData().then(
        (loaded) => {
          failed = false;
          if (live) setData(loaded);
        },
        () => {
          failed = true;
          if (live) setData(EMPTY_LIBRARY);
        },
      );
    const listener = (changes: StorageChanges, area: string) => {
      if (area !== "local") return;
      if (failed && LIST_KEYS.some((key) => key in changes)) void load();
      else setData((current) => (current ? applyChanges(current, changes) : current));
    };
    kv.onChanged.addListener(listener);
    void runUpkeep()
      .catch(() => undefined)
      .then(load);
    return () => {
      live = false;
      kv.onChanged.removeListener(listener);
    };
  }, [query.mode]);

  const pictureEditor = query.mode === "picture" && query.shots;

  // Drops: in the video editor (handed to it) and in the library view; the picture editor has its own.
  useEffect(() => {
    if (pictureEditor) return;
    return installDrops(host.target, {
      overlay: setDragging,
      dropped: (file, uriList) => {
        setError(null);
        if (query.mode === "video") {
          routeVideoDrop(host.target, file, uriList, FILE_EVENT);
          return;
        }
        void openSource(() => droppedSource(file, uriList, { fetcher: host.parts?.fetcher }));
      },
    });
  }, [host, pictureEditor, query.mode, openSource]);

  let view = null;
  if (query.mode === "video") {
    view = <VideoView recordingId={query.id} />;
  } else if (data !== null) {
    view = pictureEditor ? (
      <PictureEditor onLibrary={() => host.navigate("")} />
    ) : (
      <LibraryView
        data={data}
        busy={busy}
        headerExtras={
          <>
            <UpdateNote state={update.state} />
            <Uploads open={new URLSearchParams(location.search).get("uploads") === "1"} refusal={uploadRefusal} />
            <ThemeButton theme={theme} />
          </>
        }
        onChooseFile={() => void chooseFile()}
        onOpenRecording={(id) => host.navigate(`?id=${encodeURIComponent(id)}`)}
        onOpenShots={() => host.navigate("?shots=1")}
        act={query.act}
      />
    );
  }

  return (
    <div class="studio" aria-busy={busy}>
      {view}
      {dragging && (
        // A status, not decoration: a person dragging with a screen reader hears where the file would go.
        <div class="studio-drop-overlay" role="status">
          <p>{DROP_TEXT}</p>
        </div>
      )}
      {error !== null && (
        <div class="studio-error" role="alert">
          <p>{error}</p>
        </div>
      )}
    </div>
  );
}

type VideoEditorView = typeof import("../video/VideoEditor").VideoEditor;

/** The video editor, loaded on demand: the library and the picture editor never load its code. */
function VideoView({ recordingId }: { recordingId: string }) {
  const [Editor, setEditor] = useState<VideoEditorView | null>(null);
  useEffect(() => {
    let live = true;
    void import("../video/VideoEditor").then((module) => live && setEditor(() => module.VideoEditor));
    return () => {
      live = false;
    };
  }, []);
  if (Editor === null) return <section class="studio-editor" aria-label="Video editor" aria-busy="true" />;
  return <Editor recordingId={recordingId} />;
}
