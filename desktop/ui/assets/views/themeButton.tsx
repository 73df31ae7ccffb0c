// The header button that shows the theme in use and moves to the next one on a click.
import { Moon, Sun } from "lucide-preact";

import { THEME_LABELS } from "../runtime/theme";
import type { useTheme } from "../runtime/useTheme";

export function ThemeButton({ theme }: { theme: ReturnType<typeof useTheme> }) {
  const themeName = THEME_LABELS[theme.preference];
  const ThemeIcon = theme.resolved === "dark" ? Moon : Sun;
  return (
    <button
      type="button"
      class="icon-button"
      aria-label={`Theme: ${themeName}`}
      title={`Theme: ${themeName}. Click to change.`}
      onClick={() => theme.cycle()}
    >
      <ThemeIcon size={15} aria-hidden="true" />
    </button>
  );
}
