// Build settings, replaced by the bundler with the values the native build
// exported (see vite.config.ts). Nothing here is read at run time.
declare const __QUORVI_API_BASE_URL__: string;
declare const __QUORVI_WORKSPACE_WEB_URL__: string;
declare const __QUORVI_AUTH_PUBLISHABLE_KEY__: string;
declare const __QUORVI_AUTH_MODE__: string;
declare const __QUORVI_DESKTOP_BUILD__: boolean;

export const API_BASE_URL: string = __QUORVI_API_BASE_URL__;
export const WORKSPACE_WEB_URL: string = __QUORVI_WORKSPACE_WEB_URL__;
export const AUTH_PUBLISHABLE_KEY: string = __QUORVI_AUTH_PUBLISHABLE_KEY__;
export const AUTH_MODE: string = __QUORVI_AUTH_MODE__;
export const DESKTOP_BUILD: boolean = __QUORVI_DESKTOP_BUILD__;

// The local development service; loopback by address, as the page's policy allows.
export const DEVELOPMENT_API_BASE = 'http://127.0.0.1:4000';

export function resolveApiBase(value: string, production: boolean): string {
  const base = value.trim().replace(/\/+$/, '');
  if (base) return base;
  if (production) throw new Error('API_BASE_URL is required in production.');
  return DEVELOPMENT_API_BASE;
}

export const apiBase: string = resolveApiBase(API_BASE_URL, import.meta.env.PROD);
