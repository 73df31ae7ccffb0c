// Telling the rest of the studio that a recording's project really changed: the saver calls this after
// it has raised the project's change counter (a save that only re-measured the black bars, or wrote
// the same edits again, does not). Whoever keeps projects in step elsewhere listens here.
type Listener = (recordingId: string) => void;

const listeners = new Set<Listener>();

/** Listens for real changes of any recording's project; answers the way to stop. */
export function onProjectChanged(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** A recording's project changed: every listener hears it, and one that fails keeps none of the others from it. */
export function tellProjectChanged(recordingId: string): void {
  for (const listener of [...listeners]) {
    try {
      listener(recordingId);
    } catch (failure) {
      console.warn("video editor: a project change listener failed:", failure);
    }
  }
}
