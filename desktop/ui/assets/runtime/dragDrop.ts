// Drag and drop rules of every drawn page: pictures and links stay in the page, and files may be
// dropped only while a page has a drop zone open.
let openZones = 0;

/** Opens a drop zone; the answer closes it (closing twice counts once). */
export function openDropZone(): () => void {
  openZones += 1;
  let closed = false;
  return () => {
    if (closed) return;
    closed = true;
    openZones -= 1;
  };
}

export function dropsAllowed(): boolean {
  return openZones > 0;
}

export function onDragStart(event: DragEvent): void {
  const target = event.target as Element | null;
  if (!target || typeof target.closest !== "function") return;
  if (!target.closest("img, a")) return;
  if (target.closest('[draggable="true"]')) return;
  event.preventDefault();
}

function carriesFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes("Files");
}

export function onDragOverOrDrop(event: DragEvent): void {
  if (dropsAllowed() || !carriesFiles(event)) return;
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = "none";
}
