// The pages' own text faces, ready before the first layout. While a face of `@font-face` is still
// loading, WebKitGTK lays the text out with the fallback families, asking fontconfig for each family,
// weight and size in turn (tens of milliseconds on the page's thread), and then lays everything out
// again once the face arrives. The faces come from the app itself in a few milliseconds, so a page
// that waits for them draws once, in its own font, sooner.

/** The faces `styles/main.css` declares for upright text, as `FontFaceSet.load` names them. */
export const PAGE_FACES = ["400 1em Inter", "500 1em Inter", "700 1em Inter"] as const;

/** How long a page waits for its faces at most; past it, the page draws with what it has. */
export const FACES_LIMIT_MS = 300;

/**
 * Resolves once `faces` are ready to draw with, or failed to load, or after `limitMs`, whichever comes
 * first; never rejects. Without a font set (outside a browser) it resolves at once.
 */
export function facesReady(
  faces: readonly string[] = PAGE_FACES,
  limitMs = FACES_LIMIT_MS,
  fonts: Pick<FontFaceSet, "load"> | undefined = typeof document === "undefined" ? undefined : document.fonts,
): Promise<void> {
  if (!fonts) return Promise.resolve();
  return new Promise<void>((done) => {
    const timer = setTimeout(done, limitMs);
    const finish = () => {
      clearTimeout(timer);
      done();
    };
    Promise.all(faces.map((face) => fonts.load(face))).then(finish, finish);
  });
}
