// Asked when the window closes while a publish render runs: stopping loses the render, keeping lets it
// finish, after which the upload goes on without the window.
import "./publish.css";
import { CLOSE_GUARD, closeGuardText } from "./uploads";

export interface CloseGuardProps {
  title: string;
  percent: number;
  leftMs: number | null;
  /** Aborts the render with the given reason; the window closes when the run ends. */
  onStop: (reason: string) => void;
  onKeep: () => void;
}

export function CloseGuard({ title, percent, leftMs, onStop, onKeep }: CloseGuardProps) {
  return (
    <div class="publish-dialog" role="alertdialog" aria-label={CLOSE_GUARD.title}>
      <h2>{CLOSE_GUARD.title}</h2>
      <p>{closeGuardText(title, percent, leftMs)}</p>
      <div class="publish-buttons">
        <button type="button" class="button" onClick={() => onStop(CLOSE_GUARD.abortReason)}>
          {CLOSE_GUARD.stop}
        </button>
        <button type="button" class="button primary" onClick={onKeep}>
          {CLOSE_GUARD.keep}
        </button>
      </div>
    </div>
  );
}
