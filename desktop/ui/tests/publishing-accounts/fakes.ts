import type { Store } from "../../assets/publishing-accounts/accounts";
import type { GoogleDeps } from "../../assets/publishing-accounts/google";

export const CLIENT_ID = "1234567890-abcdefghijklmnop.apps.googleusercontent.com";
export const UPLOAD = "https://www.googleapis.com/auth/youtube.upload";
export const READONLY = "https://www.googleapis.com/auth/youtube.readonly";

export function memoryStore(initial: Record<string, unknown> = {}): Store & { data: Record<string, unknown> } {
  const data: Record<string, unknown> = structuredClone(initial);
  return {
    data,
    get: async (keys) => Object.fromEntries(keys.filter((k) => k in data).map((k) => [k, structuredClone(data[k])])),
    set: async (values) => void Object.assign(data, structuredClone(values)),
  };
}

export interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string;
}

export interface Script {
  /** What the browser comes back with, given the state the page sent. */
  callback?: (state: string) => string;
  token?: Record<string, unknown> | (() => never);
  channels?: { status: number; body: unknown };
  revokeStatus?: number;
}

export function googleFakes(script: Script, initial: Record<string, unknown> = {}) {
  const store = memoryStore(initial);
  const sent: Sent[] = [];
  const authorized: string[] = [];
  const tokenForms: Record<string, string>[] = [];
  const granted: string[] = [];
  const redirectUri = "http://127.0.0.1:41234/";
  const deps: GoogleDeps = {
    store,
    now: () => 5000,
    grantChanged: async (id) => void granted.push(id),
    revoke: async () => undefined,
    oauth: {
      authorize: async (url) => {
        authorized.push(url);
        const state = new URL(url).searchParams.get("state") ?? "";
        const query = script.callback ? script.callback(state) : `state=${state}&code=the-code`;
        return { redirectUri, callbackUrl: `http://127.0.0.1:41234/?${query}` };
      },
      token: async (_url, form) => {
        tokenForms.push(form);
        if (typeof script.token === "function") script.token();
        return JSON.stringify(
          script.token ?? { access_token: "at", refresh_token: "rt", scope: `${UPLOAD} ${READONLY}` },
        );
      },
    },
    fetch: async (input: string | URL | Request, init?: RequestInit) => {
      const url = input instanceof Request ? input.url : input instanceof URL ? input.href : input;
      const headers: Record<string, string> = {};
      for (const [key, value] of Object.entries((init?.headers ?? {}) as Record<string, string>))
        headers[key.toLowerCase()] = value;
      sent.push({ url, method: init?.method ?? "GET", headers, body: typeof init?.body === "string" ? init.body : "" });
      if (url.startsWith("https://oauth2.googleapis.com/revoke"))
        return new Response("", { status: script.revokeStatus ?? 200 });
      if (url.startsWith("https://www.googleapis.com/youtube/v3/channels")) {
        const channels = script.channels ?? {
          status: 200,
          body: {
            items: [
              { id: "UC1", snippet: { title: "My channel", thumbnails: { default: { url: "https://yt3/a.jpg" } } } },
            ],
          },
        };
        return new Response(JSON.stringify(channels.body), { status: channels.status });
      }
      return new Response("not found", { status: 404 });
    },
  };
  return { deps, store, sent, authorized, tokenForms, granted, redirectUri };
}

export const withYouTube = (extra: Record<string, unknown> = {}) => ({
  vestrolux_publish_secrets: {
    credentials: { youtube: { clientId: CLIENT_ID, clientSecret: "GOCSPX-secret" } },
    refresh: {},
  },
  ...extra,
});
