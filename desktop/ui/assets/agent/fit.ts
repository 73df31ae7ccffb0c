// Long answers within the reply's size: the JSON of a reply may be at most AI_REPLY_MAX_JSON_BYTES, so
// an answer whose lists would go over it lists fewer entries and counts the rest with the others left
// out, instead of failing to send at all.
import { AI_REPLY_MAX_JSON_BYTES } from "../runtime/os";

const encoder = new TextEncoder();
const bytes = (value: unknown) => encoder.encode(JSON.stringify(value)).byteLength;
/** Room for the reply's own wrapping ({"result": …}) and for nothing else. */
const WRAPPING = 64;

/**
 * The result with its lists cut from the end, the longest (in bytes) first, until the reply fits; each
 * entry cut is added to the list's count of further entries. `lists` names each list and its count.
 */
export function fitted(
  result: Record<string, unknown>,
  lists: readonly (readonly [list: string, more: string])[],
  limit = AI_REPLY_MAX_JSON_BYTES - WRAPPING,
): Record<string, unknown> {
  let over = bytes(result) - limit;
  if (over <= 0) return result;
  const out = { ...result };
  const sizes = new Map<string, number[]>();
  for (const [list] of lists) {
    const entries = Array.isArray(out[list]) ? (out[list] as unknown[]) : [];
    out[list] = [...entries];
    sizes.set(list, entries.map(bytes));
  }
  const total = (list: string) => (sizes.get(list) ?? []).reduce((a, b) => a + b + 1, 0);
  while (over > 0) {
    const longest = lists.map(([list]) => list).reduce((a, b) => (total(b) > total(a) ? b : a));
    const entrySizes = sizes.get(longest) ?? [];
    if (entrySizes.length === 0) break;
    const size = (entrySizes.pop() ?? 0) + 1;
    (out[longest] as unknown[]).pop();
    const more = lists.find(([list]) => list === longest)?.[1] ?? "";
    out[more] = (typeof out[more] === "number" ? out[more] : 0) + 1;
    // A count that gains a digit takes a byte more.
    over -= size - 1;
  }
  return out;
}

/** The lists of the tools whose answers can grow past the reply's size, each with its count. */
export const LONG_LISTS: Readonly<Record<string, readonly (readonly [string, string])[]>> = {
  describe_recording: [
    ["marks", "moreMarks"],
    ["texts", "moreTexts"],
    ["pictures", "morePictures"],
    ["clicks", "moreClicks"],
  ],
  describe_screenshot: [
    ["marks", "moreMarks"],
    ["texts", "moreTexts"],
    ["shapes", "moreShapes"],
  ],
  transcribe_recording: [["captions", "more_captions"]],
};
