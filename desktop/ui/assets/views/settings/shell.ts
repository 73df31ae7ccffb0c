// The shell operations the settings and system windows use: start at login, the folder and message
// dialogs, the opener, clipboard text and the program's version.
import { shellOp } from "../../runtime/transport";

export const loginItem = {
  isEnabled: () => shellOp<boolean>("autostart:is_enabled"),
  enable: () => shellOp("autostart:enable"),
  disable: () => shellOp("autostart:disable"),
};

/** The chosen folder's path, or null when the person cancelled. */
export async function chooseFolder(title: string): Promise<string | null> {
  const picked = await shellOp<unknown>("dialog:open", { directory: true, multiple: false, title });
  return typeof picked === "string" && picked !== "" ? picked : null;
}

export interface MessageOptions {
  title: string;
  kind?: "info" | "warning" | "error";
  okLabel: string;
  cancelLabel: string;
}

/** A native question: true when the person chose the OK button. */
export async function ask(message: string, options: MessageOptions): Promise<boolean> {
  return (await shellOp<unknown>("dialog:message", { message, ...options })) === true;
}

export const openUrl = (url: string) => shellOp("opener:open_url", { url });
export const revealPath = (path: string) => shellOp("opener:reveal_item_in_dir", { path });
export const copyText = (text: string) => shellOp("clipboard:write_text", { text });
export const appVersion = () => shellOp<string>("app:version");
