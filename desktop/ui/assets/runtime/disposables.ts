// What an effect set up, undone in one place: listeners, timers, frames and the bridge's listeners
// (whose unlisten arrives as a promise). An effect fills one bag and its clean-up empties it, so
// nothing it started can outlive the component, even what was still being set up when it went.
import { useEffect, type Inputs } from "preact/hooks";

export type Dispose = () => void;

export class Disposables {
  private readonly undo: Dispose[] = [];
  private disposed = false;

  /** False once disposed: an answer arriving after that belongs to nobody. */
  get live(): boolean {
    return !this.disposed;
  }

  /** Runs `dispose` when the bag is emptied; at once if it already was. */
  add(dispose: Dispose): void {
    if (this.disposed) dispose();
    else this.undo.push(dispose);
  }

  /** `capture` listens on the way down, before the target's own listeners. */
  listen<E extends Event>(target: EventTarget, type: string, handler: (event: E) => void, capture = false): void {
    const listener = handler as EventListener;
    target.addEventListener(type, listener, capture);
    this.add(() => target.removeEventListener(type, listener, capture));
  }

  every(ms: number, run: () => void): void {
    const timer = setInterval(run, ms);
    this.add(() => clearInterval(timer));
  }

  nextFrame(run: () => void): void {
    const frame = requestAnimationFrame(run);
    this.add(() => cancelAnimationFrame(frame));
  }

  /** A listener the bridge is still registering: removed when it arrives if the bag went first. */
  later(unlisten: Promise<Dispose>): void {
    this.add(() => void unlisten.then((off) => off()).catch(() => undefined));
  }

  /** Undoes everything, newest first, once; a failing step does not keep the others from running. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const dispose of this.undo.splice(0).reverse()) {
      try {
        dispose();
      } catch (error) {
        console.warn("clean-up failed:", error);
      }
    }
  }
}

/** `useEffect` whose set-up fills a bag that is emptied when the inputs change or the component goes. */
export function useDisposables(setup: (bag: Disposables) => void, inputs?: Inputs): void {
  useEffect(() => {
    const bag = new Disposables();
    setup(bag);
    return () => bag.dispose();
  }, inputs);
}
