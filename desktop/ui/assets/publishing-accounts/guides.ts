// The one-time setup of each platform's app, as Settings → Publishing shows it. Publishing goes through
// the person's own app, so these steps are theirs to follow once in the platform's developer console.
import { FACEBOOK_REDIRECT } from "./facebook";
import { SCOPE_READONLY, SCOPE_UPLOAD } from "./google";

export const APP_NAME = "Vestrolux Publishing";
export const FACEBOOK_PERMISSIONS = [
  "pages_show_list",
  "pages_read_engagement",
  "pages_manage_posts",
  "business_management",
] as const;

export interface GuideStep {
  title: string;
  text: string;
  link?: { label: string; url: string };
  /** Values to copy into the console, each with its own Copy button. */
  copy?: string[];
}

export interface Guide {
  title: string;
  intro: string;
  steps: GuideStep[];
  notes: string[];
  troubleshooting: { problem: string; fix: string }[];
}

export const GUIDES: Record<"youtube" | "facebook", Guide> = {
  youtube: {
    title: "Set up YouTube",
    intro:
      "Vestrolux uploads through your own Google app, so your videos and quota stay yours. This takes about ten minutes, once. Links open in your default browser.",
    steps: [
      {
        title: "1. Create a Google Cloud project",
        text: "Sign in to the Google Cloud console and create a project. Any name will do.",
        link: { label: "Open Google Cloud console", url: "https://console.cloud.google.com/projectcreate" },
      },
      {
        title: "2. Turn on YouTube Data API v3",
        text: "In the project, open the API Library, find YouTube Data API v3 and press Enable.",
        link: {
          label: "Open YouTube Data API v3",
          url: "https://console.cloud.google.com/apis/library/youtube.googleapis.com",
        },
      },
      {
        title: "3. Set up the consent screen",
        text: "Choose External as the user type and give the app this name. Your own email address is enough for both contact fields.",
        link: { label: "Open the consent screen", url: "https://console.cloud.google.com/auth/branding" },
        copy: [APP_NAME],
      },
      {
        title: "4. Add the two scopes",
        text: "Under Data Access, add these scopes: one lets Vestrolux upload, the other lets it read your channel's name and picture.",
        link: { label: "Open Data Access", url: "https://console.cloud.google.com/auth/scopes" },
        copy: [SCOPE_UPLOAD, SCOPE_READONLY],
      },
      {
        title: "5. Add yourself as a test user",
        text: "Under Audience, add the Google account that owns your channel as a test user.",
        link: { label: "Open Audience", url: "https://console.cloud.google.com/auth/audience" },
      },
      {
        title: "6. Create a Desktop app client",
        text: "Under Clients, create an OAuth client of the type Desktop app. Copy its Client ID and Client secret into the fields below.",
        link: { label: "Open Clients", url: "https://console.cloud.google.com/auth/clients" },
      },
    ],
    notes: [
      "Until Google audits your app, YouTube keeps its uploads private. Vestrolux notices this and offers Private only.",
      "The client secret is kept in your login keyring (GNOME Keyring or KWallet), never in a plain file.",
      "Signing in opens your default browser; Vestrolux listens on 127.0.0.1 for the answer only while you connect.",
    ],
    troubleshooting: [
      {
        problem: "Google says the app is blocked or has not completed verification",
        fix: "Add your Google account as a test user (step 5), then connect again.",
      },
      { problem: "“Google didn't accept this client ID and secret.”", fix: "Copy both values again from step 6." },
      { problem: "“YouTube Data API is off in your project”", fix: "Turn it on in step 2 and wait a minute." },
      {
        problem: "The browser did not open",
        fix: "Check that a default web browser is set (xdg-settings get default-web-browser) and try again.",
      },
    ],
  },
  facebook: {
    title: "Set up Facebook",
    intro:
      "Vestrolux posts to your Pages through your own Meta app. This takes about ten minutes, once. Links open in your default browser.",
    steps: [
      {
        title: "1. Create a Meta app",
        text: "In Meta for Developers, create an app of the Business type with this name.",
        link: { label: "Open Meta for Developers", url: "https://developers.facebook.com/apps/creation/" },
        copy: [APP_NAME],
      },
      {
        title: "2. Add Facebook Login",
        text: "Add the Facebook Login product and enter this address under Valid OAuth Redirect URIs.",
        link: { label: "Open your apps", url: "https://developers.facebook.com/apps/" },
        copy: [FACEBOOK_REDIRECT],
      },
      {
        title: "3. Ask for the four permissions",
        text: "Under App Review → Permissions and Features, add these permissions.",
        copy: [...FACEBOOK_PERMISSIONS],
      },
      {
        title: "4. Copy the App ID and App secret",
        text: "Under App settings → Basic, copy the App ID and the App secret into the fields below.",
      },
    ],
    notes: [
      "Only Pages you manage can be connected; personal profiles cannot be posted to.",
      "The App secret is kept in your login keyring (GNOME Keyring or KWallet), never in a plain file.",
      "While you connect, Vestrolux listens on port 53684 of this computer for Facebook's answer.",
    ],
    troubleshooting: [
      {
        problem: "Facebook says the redirect address is not allowed",
        fix: `Enter ${FACEBOOK_REDIRECT} exactly, with the slash at the end (step 2).`,
      },
      {
        problem: "No Pages are listed",
        fix: "Tick every Page you want to use when Facebook asks, or use Connect another Page.",
      },
      {
        problem: "Connecting stops at once",
        fix: "Another program may be using port 53684. Close it and connect again.",
      },
    ],
  },
};
