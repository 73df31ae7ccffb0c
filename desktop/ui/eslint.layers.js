// The folders of `assets/` in the order they may use each other: a folder imports only from the rows
// above its own (and from itself and `styles/`, which holds only CSS). Folders on one row stay apart,
// so the agent, the overlays and the views can change without reaching into each other.
export const LAYERS = [
  ["runtime"],
  ["publishing-accounts"],
  ["library"],
  ["save"],
  ["capture"],
  ["cloud"],
  ["picture"],
  ["model"],
  ["publish"],
  ["agent", "ink", "overlays", "views"],
  ["scroll", "studio"],
  ["boot"],
  ["pages"],
];

/** The folders a file in `folder` may not import from: its own row's others and every row below. */
export function forbiddenFor(folder) {
  const row = LAYERS.findIndex((names) => names.includes(folder));
  return LAYERS.slice(row)
    .flat()
    .filter((name) => name !== folder);
}

// Relative paths climb to `assets/` with one or more "../" (files in sub-folders climb further), so
// the first folder named after the climb is the one imported from.
const climbTo = (folders) => `^(\\.\\./)+(${folders.join("|")})(/|$)`;

/** One ESLint config entry per folder that has folders it may not use. */
export const layerRules = LAYERS.flat()
  .map((folder) => ({ folder, forbidden: forbiddenFor(folder) }))
  .filter(({ forbidden }) => forbidden.length > 0)
  .map(({ folder, forbidden }) => ({
    files: [`assets/${folder}/**/*.{ts,tsx}`],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: climbTo(forbidden),
              message: `assets/${folder} sits below or beside ${forbidden.join(", ")}: move what both need down a layer, or pass it in.`,
            },
          ],
        },
      ],
    },
  }));
