// Which section the settings window shows: kept in the store, so a window that opens settings at a
// section reaches it whether settings is already open or opens now.
import { kv } from "../../runtime/kv";
import { windows } from "../../runtime/os";

export const SECTION_KEY = "vestrolux_settings_section";

/** Opens the settings window, at `section` when one is named. */
export async function openSettings(section?: string): Promise<void> {
  if (section) await kv.local.set({ [SECTION_KEY]: section }).catch(() => undefined);
  await windows.open("settings", section ? `section=${section}` : "").catch(() => undefined);
}
