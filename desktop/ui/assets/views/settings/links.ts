// The addresses of the maker's site the settings and about windows open in the browser.
export const WEBSITE_URL = "https://vestrolux.invalid/";
export const WEBSITE_TEXT = "vestrolux.invalid";
export const TUTORIALS_URL = "https://vestrolux.invalid/videos";
export const PRIVACY_USAGE_URL = "https://vestrolux.invalid/privacy#usage-data";
