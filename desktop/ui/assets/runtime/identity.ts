// The product's identity, put into the pages by the build from identity.json (identity.config.ts).

declare const __VX_PRODUCT_NAME__: string;
declare const __VX_VERSION__: string;
declare const __VX_IDENTIFIER__: string;
declare const __VX_APP_ORIGIN__: string;

export const PRODUCT_NAME = __VX_PRODUCT_NAME__;
export const VERSION = __VX_VERSION__;
export const IDENTIFIER = __VX_IDENTIFIER__;
/** Pages, commands and shell operations are all served under this origin. */
export const APP_ORIGIN = __VX_APP_ORIGIN__;
