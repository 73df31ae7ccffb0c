// What the studio library bench times, in one module so that `bench/studio_library.sh` can bundle it as
// the program's page build does (one scope, calls between modules made directly) before timing it.
// Imported as it is, each call between modules goes through the test runner's module records, a cost
// the shipped pages do not have and the many small value checks of a document pay on every field.
import { render } from "preact";

import { pictureEdits } from "../../assets/library/edits";
import { nativeEdits } from "../../assets/runtime/os";
import { readPictureDocument } from "../../assets/studio/document/picture";
import { LibraryView, type LibraryViewData } from "../../assets/studio/library/view";

/** Shows the library view until its first card is there, then takes it down. */
export function firstCard(data: LibraryViewData, now: number): void {
  const root = document.createElement("div");
  document.body.append(root);
  render(
    <LibraryView
      data={data}
      headerExtras={null}
      busy={false}
      onChooseFile={() => undefined}
      onOpenRecording={() => undefined}
      onOpenShots={() => undefined}
      makeThumbnails={async () => 0}
      now={() => now}
    />,
    root,
  );
  if (!root.querySelector(".library-card")) throw new Error("no card");
  render(null, root);
  root.remove();
}

/** One `edits_get` of every id, its answer left as bytes. */
export const rawBytes = (ids: string[]): Promise<unknown> => nativeEdits.get("picture", ids);

/** One `edits_get` of every id, its answer read as JSON. */
export const rawRead = async (ids: string[]): Promise<unknown> =>
  JSON.parse(new TextDecoder().decode(await nativeEdits.get("picture", ids)));

/** The documents through the edits store, each checked as the editor reads it. */
export async function throughStore(ids: string[]): Promise<void> {
  for (const stored of (await pictureEdits.read(ids)).values()) readPictureDocument(stored);
}
