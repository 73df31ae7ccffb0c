// The studio's page query, read once at load: which view shows and what to do first.

export interface StudioQuery {
  mode: "video" | "picture";
  /** The recording the video editor opens (trimmed; "" in picture mode). */
  id: string;
  shots: boolean;
  importAtLoad: boolean;
  opened: boolean;
  stopRecording: boolean;
  /** What home asked to be done with one capture once the library has loaded; null when nothing. */
  act: CloudAct | null;
}

/** A cloud action on one capture, handed over by another window. */
export interface CloudAct {
  kind: "upload" | "share";
  item: string;
}

function readAct(query: URLSearchParams): CloudAct | null {
  const kind = query.get("act");
  const item = (query.get("item") ?? "").trim();
  if ((kind !== "upload" && kind !== "share") || item === "") return null;
  return { kind, item };
}

export function readStudioQuery(search: string): StudioQuery {
  const query = new URLSearchParams(search);
  const id = (query.get("id") ?? "").trim();
  return {
    mode: id === "" ? "picture" : "video",
    id,
    shots: query.get("shots") === "1",
    importAtLoad: query.get("import") === "1",
    opened: query.get("opened") === "1",
    stopRecording: query.get("stopRecording") === "1",
    act: readAct(query),
  };
}

/** The keys handled once and then taken out of the address, so that a reload does not repeat them. */
const ONCE_KEYS = ["opened", "stopRecording", "act", "item"];

/** The query without the keys handled once ("" when nothing is left). */
export function withoutOnceKeys(search: string): string {
  const query = new URLSearchParams(search);
  for (const key of ONCE_KEYS) query.delete(key);
  const rest = query.toString();
  return rest === "" ? "" : `?${rest}`;
}

export const hasOnceKeys = (search: string) => {
  const query = new URLSearchParams(search);
  return ONCE_KEYS.some((key) => query.has(key));
};
