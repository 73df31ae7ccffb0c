// The request bus: a message object goes to the first local handler that takes it; a message that no
// handler of this page takes is offered to the other windows and fails when nobody acknowledges it in
// time. Shaped like a browser extension's runtime messaging.
import { emit, listen, windowLabel, type Unlisten } from "./transport";

export type LocalHandler = (message: unknown) => unknown;

export const OFFER_EVENT = "runtime://message";
export const REPLY_EVENT = "runtime://reply";
export const OFFER_LIMIT_MS = 400;
export const NO_RECEIVER = "Could not establish connection. Receiving end does not exist.";

interface Pending {
  acknowledged: boolean;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
  timer: ReturnType<typeof setTimeout>;
}

interface Reply {
  id?: unknown;
  kind?: unknown;
  response?: unknown;
}

const localHandlers: LocalHandler[] = [];
const pending = new Map<string, Pending>();
let setUp: Promise<void> | null = null;

export function addLocalHandler(handler: LocalHandler): void {
  localHandlers.push(handler);
}

function onReply(reply: Reply): void {
  if (typeof reply?.id !== "string") return;
  const entry = pending.get(reply.id);
  if (!entry) return;
  if (reply.kind === "ack") {
    entry.acknowledged = true;
    clearTimeout(entry.timer);
    return;
  }
  pending.delete(reply.id);
  clearTimeout(entry.timer);
  entry.resolve(reply.response);
}

async function listenBoth(): Promise<void> {
  let replies: Unlisten | undefined;
  try {
    replies = await listen<Reply>(REPLY_EVENT, onReply);
    // Offers of other windows are heard but not answered: no page of this program serves them.
    await listen(OFFER_EVENT, () => undefined);
  } catch (error) {
    replies?.();
    throw error;
  }
}

function ensureListening(): Promise<void> {
  if (!setUp) {
    setUp = listenBoth().catch((error) => {
      setUp = null;
      throw error;
    });
  }
  return setUp;
}

function randomId(): string {
  return globalThis.crypto.randomUUID();
}

export async function send(message: unknown): Promise<unknown> {
  for (const handler of localHandlers) {
    const answer = handler(message);
    if (answer !== undefined) return answer;
  }
  await ensureListening();
  const id = randomId();
  return new Promise<unknown>((resolve, reject) => {
    const timer = setTimeout(() => {
      const entry = pending.get(id);
      if (!entry || entry.acknowledged) return;
      pending.delete(id);
      reject(new Error(NO_RECEIVER));
    }, OFFER_LIMIT_MS);
    pending.set(id, { acknowledged: false, resolve, reject, timer });
    emit(OFFER_EVENT, { id, from: windowLabel(), message }).catch((error) => {
      clearTimeout(timer);
      pending.delete(id);
      reject(error);
    });
  });
}

// ---- the cloud-drive handler ----

export const CLOUD_MESSAGE_TYPE = "VESTROLUX_CLOUD";

export interface CloudOperations {
  runCloudOperation(op: string, providerId: string, message: Record<string, unknown>): Promise<unknown>;
}

export type CloudAnswer = { ok: true; data: unknown } | { ok: false; error: string };

/** Takes cloud-drive messages and runs them in this page; the cloud module is loaded on first use. */
export function cloudDriveHandler(load: () => Promise<CloudOperations>): LocalHandler {
  let module: Promise<CloudOperations> | null = null;
  return (message) => {
    if (typeof message !== "object" || message === null) return undefined;
    const request = message as Record<string, unknown>;
    if (request.type !== CLOUD_MESSAGE_TYPE) return undefined;
    const { op, providerId } = request;
    if (typeof op !== "string" || typeof providerId !== "string") return undefined;
    module ??= load().catch((error: unknown) => {
      module = null;
      throw error;
    });
    return module
      .then((cloud) => cloud.runCloudOperation(op, providerId, request))
      .then(
        (data): CloudAnswer => ({ ok: true, data }),
        (error: unknown): CloudAnswer => ({
          ok: false,
          error: error instanceof Error ? error.message : String((error as { message?: unknown })?.message ?? error),
        }),
      );
  };
}

/** Runs a cloud operation the way every page asks for one, over the request bus; a refusal throws its text. */
export async function askCloud(
  op: string,
  providerId: string,
  payload: Record<string, unknown> = {},
): Promise<unknown> {
  const answer = (await send({ type: CLOUD_MESSAGE_TYPE, op, providerId, payload })) as CloudAnswer | undefined;
  if (!answer) throw new Error("The cloud service did not answer.");
  if (!answer.ok) throw new Error(answer.error || "The cloud operation failed.");
  return answer.data;
}
