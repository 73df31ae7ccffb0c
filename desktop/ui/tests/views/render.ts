// Rendering a view into the test document and finding its controls the way a person (or AT-SPI) does:
// by role and accessible name.
import { render, type ComponentChild } from "preact";
import { act } from "preact/test-utils";

let mounted: HTMLElement | null = null;

/** Unmounts the view shown last, so its window listeners go with it. */
export function unmount(): void {
  if (mounted) render(null, mounted);
  mounted = null;
}

export async function show(view: ComponentChild): Promise<HTMLElement> {
  unmount();
  const root = document.createElement("div");
  mounted = root;
  document.body.replaceChildren(root);
  await act(async () => {
    render(view, root);
  });
  return root;
}

export async function settleView(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }
}

const ROLES: Record<string, string> = {
  button: "button, [role=button]",
  textbox: "input:not([type]), input[type=text], input[type=search], textarea, [role=textbox]",
  radio: "[role=radio], input[type=radio]",
  alert: "[role=alert]",
  status: "[role=status]",
  timer: "[role=timer]",
  link: "a[href], [role=link]",
  heading: "h1, h2, h3, [role=heading]",
  switch: "[role=switch]",
  listitem: "[role=option], li",
  option: "[role=option]",
};

export function nameOf(element: Element): string {
  const label = element.getAttribute("aria-label");
  if (label !== null) return label;
  const labelledBy = element.getAttribute("aria-labelledby");
  if (labelledBy) return document.getElementById(labelledBy)?.textContent?.trim() ?? "";
  return (element.textContent ?? "").replace(/\s+/g, " ").trim();
}

export function all(role: string, name?: string | RegExp, root: ParentNode = document): HTMLElement[] {
  const selector = ROLES[role] ?? `[role=${role}]`;
  return [...root.querySelectorAll<HTMLElement>(selector)].filter((el) => {
    if (name === undefined) return true;
    const text = nameOf(el);
    return typeof name === "string" ? text === name : name.test(text);
  });
}

export function one(role: string, name?: string | RegExp, root: ParentNode = document): HTMLElement {
  const found = all(role, name, root);
  if (found.length !== 1)
    throw new Error(`${found.length} ${role} named ${String(name)}; ${document.body.innerHTML.slice(0, 2000)}`);
  return found[0];
}

export const maybe = (role: string, name?: string | RegExp) => all(role, name)[0] ?? null;

export async function click(element: HTMLElement): Promise<void> {
  await act(async () => {
    element.click();
  });
  await settleView();
}

export async function key(target: EventTarget, keyName: string, init: KeyboardEventInit = {}): Promise<void> {
  await act(async () => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: keyName, bubbles: true, cancelable: true, ...init }));
  });
  await settleView();
}

export async function type(input: HTMLInputElement, text: string): Promise<void> {
  await act(async () => {
    input.value = text;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
