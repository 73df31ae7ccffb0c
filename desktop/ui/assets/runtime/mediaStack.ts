// WebCodecs as the first GStreamer user of a new web process aborts the process, and every window with
// it; asking a video element about MP4 first sets GStreamer up the ordinary way. Every page asks at its
// start. On a first start that set-up also builds GStreamer's plugin registry, which holds the page's
// thread for half a second; a page that uses no WebCodecs and has something to show first (home and
// its capture targets) says so in its document (`<html data-media-stack="later">`) and calls
// `prepareMediaStack` itself once it has shown it. The mark is read from the document because bundling
// does not keep the order of a page's side-effect imports.

let ready = false;

/** Sets GStreamer up in this web process now, unless that was done already; cheap after the first. */
export function prepareMediaStack(): void {
  if (ready) return;
  ready = true;
  document.createElement("video").canPlayType("video/mp4");
}

/** The page start-up's own call: the set-up, unless the document leaves it for later. */
export function prepareMediaStackAtStart(): void {
  if (document.documentElement.dataset.mediaStack !== "later") prepareMediaStack();
}
