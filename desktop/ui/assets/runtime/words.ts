// Words that differ by system; pages build their sentences from these.
import { platform as pagePlatform, type Platform } from "./platform";

type WordKey =
  | "trash"
  | "fileManager"
  | "showInFileManager"
  | "thisComputer"
  | "yourComputer"
  | "systemSettings"
  | "notificationsOff"
  | "trayHome"
  | "trayMenu"
  | "trayIcon"
  | "systemName"
  | "screenshotTool"
  | "screenshotKeysOff"
  | "screenshotKeysPlace"
  | "signOut";

export type Words = Record<WordKey, string>;

const TABLE: Record<Platform, Words> = {
  windows: {
    trash: "Recycle Bin",
    fileManager: "File Explorer",
    showInFileManager: "Show in File Explorer",
    thisComputer: "this PC",
    yourComputer: "your PC",
    systemSettings: "Settings",
    notificationsOff: "Off in Settings.",
    trayHome: "in the taskbar",
    trayMenu: "the tray icon's menu",
    trayIcon: "the tray icon",
    systemName: "Windows",
    screenshotTool: "Snipping Tool",
    screenshotKeysOff: "Windows’ setting to open Snipping Tool with this key is turned off.",
    screenshotKeysPlace: "Settings → Bluetooth & devices → Keyboard",
    signOut: "sign out",
  },
  macos: {
    trash: "Trash",
    fileManager: "Finder",
    showInFileManager: "Show in Finder",
    thisComputer: "this Mac",
    yourComputer: "your Mac",
    systemSettings: "System Settings",
    notificationsOff: "Off in System Settings.",
    trayHome: "in the menu bar",
    trayMenu: "the menu bar",
    trayIcon: "the menu bar icon",
    systemName: "macOS",
    screenshotTool: "macOS’s Screenshot",
    screenshotKeysOff: "macOS’s own Screenshot shortcuts are turned off for these keys.",
    screenshotKeysPlace: "System Settings → Keyboard → Keyboard Shortcuts → Screenshots",
    signOut: "log out",
  },
  linux: {
    trash: "Trash",
    // Which file manager the desktop has is not known: it is named by what it is.
    fileManager: "the file manager",
    showInFileManager: "Show in File Manager",
    thisComputer: "this computer",
    yourComputer: "your computer",
    systemSettings: "Settings",
    // The desktop has no switch of its own for one program: off means no notification server answers.
    notificationsOff: "No notification service is running on this computer.",
    trayHome: "in the system tray",
    trayMenu: "the tray icon's menu",
    trayIcon: "the tray icon",
    systemName: "Linux",
    screenshotTool: "the system’s screenshot tool",
    screenshotKeysOff: "The system’s own screenshot shortcuts are turned off for these keys.",
    screenshotKeysPlace: "Settings → Keyboard",
    signOut: "log out",
  },
};

export function wordsFor(platform: Platform): Words {
  return TABLE[platform];
}

/** The words of this page's system. */
export const words: Words = wordsFor(pagePlatform);

export function capitalize(word: string): string {
  return word.length === 0 ? word : word[0].toUpperCase() + word.slice(1);
}
