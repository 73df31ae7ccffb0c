// Types for eslint.layers.js, which ESLint reads as plain JavaScript and the tests read through these.
import type { Linter } from "eslint";

export const LAYERS: string[][];
export function forbiddenFor(folder: string): string[];
export const layerRules: Linter.Config[];
