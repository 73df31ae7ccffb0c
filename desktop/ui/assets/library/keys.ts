// The store keys of the capture library.
export const RECORDINGS_KEY = "vestrolux_recordings";
export const HISTORY_KEY = "vestrolux_history";
export const PINNED_KEY = "vestrolux_pinned_screenshots";
export const OPEN_SHOTS_KEY = "captured_screenshots";
export const OPEN_SHOTS_COUNT_KEY = "captured_screenshots_count";
export const pictureKey = (id: string) => `vestrolux_picture:${id}`;
export const projectChangeKey = (id: string) => `vestrolux_project_change:${id}`;
export const projectSyncKey = (id: string) => `vestrolux_project_sync:${id}`;
