// An account's picture, or its initial: a Page's picture address may not answer (no picture, the
// Page gone, no network), and a broken-image glyph tells the person nothing.
import { useState } from "preact/hooks";

export interface AvatarProps {
  name: string;
  url: string | null;
  class: string;
  size?: number;
}

export function Avatar({ name, url, class: className, size }: AvatarProps) {
  const [broken, setBroken] = useState<string | null>(null);
  if (url !== null && url !== broken) {
    return <img class={className} src={url} alt="" width={size} height={size} onError={() => setBroken(url)} />;
  }
  return (
    <span class={`${className} letter`} aria-hidden="true" style={size ? { width: size, height: size } : undefined}>
      {[...name][0]?.toUpperCase() ?? "?"}
    </span>
  );
}
