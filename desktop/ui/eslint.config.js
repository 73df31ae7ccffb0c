// Lint rules for the pages: the recommended sets of ESLint and typescript-eslint with type
// information (floating and misused promises are the faults worth catching here). Nothing about
// layout: that is Prettier's job. The folders of `assets/` keep to their layers (eslint.layers.js).
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import tseslint from "typescript-eslint";

import { layerRules } from "./eslint.layers.js";

export default defineConfig(
  { ignores: ["dist/", "node_modules/", "public/"] },
  js.configs.recommended,
  tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: { parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname } },
    rules: {
      // The bridge rejects with the core's `CommandFailure` objects and the shell's refusal texts,
      // as the pages expect; wrapping them in Error would change what every caller reads.
      "@typescript-eslint/only-throw-error": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      // Async without await keeps a promise-returning signature where callers rely on one.
      "@typescript-eslint/require-await": "off",
    },
  },
  { files: ["**/*.js"], extends: [tseslint.configs.disableTypeChecked] },
  ...layerRules,
);
