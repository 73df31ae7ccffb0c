// Saving the picture editor's documents 250 ms after the last change. The first state is remembered
// and not written; a new frame is remembered, not written; a frame whose saved edits could not be read
// is written only once its own parts change, so a change of the shared look cannot overwrite it.
import { pictureEdits } from "../../library/edits";
import { errorText, isNativeError } from "../../runtime/os";
import { whileLeaving } from "../../runtime/transport";
import type { Look } from "../document/look";
import { storedDocument, type PictureDocument } from "../document/picture";
import { keepSharedLook } from "./load";

export const PICTURE_SAVE_DELAY_MS = 250;
export const SAVE_FAILED = "Could not save this screenshot's edits:";

export type FrameParts = Omit<PictureDocument, "config">;
export interface SavedFrame {
  id?: string;
  parts: FrameParts;
}

export interface AutosaveOptions {
  write?: (id: string, stored: Record<string, unknown>) => Promise<unknown>;
  /** Shows a failure in the editor's error line. */
  onError?: (text: string) => void;
  delayMs?: number;
}

const messageOf = (failure: unknown) =>
  isNativeError(failure) ? errorText(failure) : failure instanceof Error ? failure.message : String(failure);

export class PictureAutosave {
  private readonly saved = new Map<string, string>();
  private readonly own = new Map<string, string>();
  private readonly pending = new Map<string, Record<string, unknown>>();
  private readonly unread: Set<string>;
  private started = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly write: (id: string, stored: Record<string, unknown>) => Promise<unknown>;
  private readonly delayMs: number;

  constructor(
    unread: Iterable<string> = [],
    private readonly options: AutosaveOptions = {},
  ) {
    this.unread = new Set(unread);
    this.write = options.write ?? pictureEdits.write;
    this.delayMs = options.delayMs ?? PICTURE_SAVE_DELAY_MS;
  }

  /** Ids still left as they were because their saved edits could not be read. */
  get leftAlone(): string[] {
    return [...this.unread];
  }

  /** Takes the editor's state; `keepStyle` marks every frame to be written (after a look change). */
  update(look: Look, frames: readonly SavedFrame[], keepStyle = false): void {
    let any = false;
    for (const frame of frames) {
      if (!frame.id) continue;
      const stored = storedDocument({ ...frame.parts, config: look });
      const text = JSON.stringify(stored);
      const ownText = JSON.stringify({ ...stored, config: null });
      const before = this.saved.get(frame.id);
      const ownBefore = this.own.get(frame.id);
      this.saved.set(frame.id, text);
      this.own.set(frame.id, ownText);
      if (!this.started || before === undefined) continue;
      if (this.unread.has(frame.id)) {
        if (ownBefore === ownText) continue;
        this.unread.delete(frame.id);
      } else if (!keepStyle && before === text) continue;
      this.pending.set(frame.id, stored);
      any = true;
    }
    this.started = true;
    if (any) this.restart();
  }

  private restart(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flush(), this.delayMs);
  }

  /** Writes every pending document now (page hidden, editor ending). */
  async flush(): Promise<void> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const writes = [...this.pending];
    this.pending.clear();
    await Promise.all(
      writes.map(async ([id, stored]) => {
        try {
          await this.write(id, stored);
        } catch (failure) {
          console.error(SAVE_FAILED, failure);
          this.options.onError?.(`${SAVE_FAILED} ${messageOf(failure)}`);
        }
      }),
    );
  }

  /**
   * "Keep this style": every frame is written with the current look (frames left alone because their
   * edits could not be read stay so), and the look is kept for new frames.
   */
  async keepStyle(look: Look, frames: readonly SavedFrame[]): Promise<void> {
    this.update(look, frames, true);
    await keepSharedLook(look);
  }

  /** Writes what is pending when the page is hidden; answers the stop. */
  flushOnPageHide(target: Window = window): () => void {
    // A closing window waits for these writes.
    const hidden = () => whileLeaving(this.flush());
    target.addEventListener("pagehide", hidden);
    return () => target.removeEventListener("pagehide", hidden);
  }

  /** Stops the timer after writing what is pending. */
  async end(): Promise<void> {
    await this.flush();
  }
}
