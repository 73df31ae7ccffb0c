// A stand-in for the shell: records every POST a page makes and answers it as the shell would.
import { vi } from "vitest";
import { APP_ORIGIN } from "../../assets/runtime/identity";

export interface SentRequest {
  path: string; // "ipc/store_get" or "shell/event/emit"
  headers: Record<string, string>;
  body: Uint8Array;
  json(): unknown;
  text(): string;
}

export type Route = (request: SentRequest) => Response | Promise<Response> | undefined;

export const jsonAnswer = (value: unknown) =>
  new Response(JSON.stringify(value), { status: 200, headers: { "content-type": "application/json" } });
export const rawAnswer = (bytes: Uint8Array | string) =>
  new Response((typeof bytes === "string" ? new TextEncoder().encode(bytes) : bytes) as BodyInit, {
    status: 200,
    headers: { "content-type": "application/octet-stream" },
  });
export const failureAnswer = (kind: string, message: string) =>
  new Response(JSON.stringify({ kind, message }), { status: 400, headers: { "content-type": "application/json" } });
export const refusalAnswer = (text: string) =>
  new Response(text, { status: 400, headers: { "content-type": "text/plain; charset=utf-8" } });

export interface FakeShell {
  requests: SentRequest[];
  commands(): SentRequest[];
  route(route: Route): void;
}

export function installFakeShell(
  label = "home",
  mediaOrigin: string | null = "http://127.0.0.1:4321/s3cr3t",
): FakeShell {
  const requests: SentRequest[] = [];
  let route: Route = () => undefined;
  window.__vxShell = { label, mediaOrigin, accent: null };
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const prefix = `${APP_ORIGIN}/`;
      if (!url.startsWith(prefix)) throw new Error(`unexpected address ${url}`);
      const headers: Record<string, string> = {};
      new Headers(init.headers).forEach((value, key) => (headers[key] = value));
      const body = new Uint8Array(await new Response(init.body).arrayBuffer());
      const request: SentRequest = {
        path: url.slice(prefix.length),
        headers,
        body,
        text: () => new TextDecoder().decode(body),
        json: (): unknown => JSON.parse(new TextDecoder().decode(body)),
      };
      requests.push(request);
      return (await route(request)) ?? jsonAnswer(null);
    }),
  );
  return {
    requests,
    commands: () => requests.filter((r) => r.path.startsWith("ipc/")),
    route: (next) => (route = next),
  };
}

export function removeFakeShell(): void {
  delete window.__vxShell;
  vi.unstubAllGlobals();
}
