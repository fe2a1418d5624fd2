import {
  copyButtonScript,
  errorForwarderScript,
  heightReporterScript,
  hostReadyScript,
  keyboardActivationScript,
  linkGuardScript,
  readingChoicesScript,
  renderListenerScript,
} from './scripts';

// Builds the documents of the sandboxed visual frame. This module is also run
// by the web build to write the host page, so it touches no page state.

export const VISUAL_DOCUMENT_CSP =
  "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; connect-src 'none'; frame-src 'none'; worker-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";

const BASE_STYLE = [
  '*,*::before,*::after{box-sizing:border-box}',
  'html,body{scrollbar-width:none}',
  'html::-webkit-scrollbar,body::-webkit-scrollbar{display:none}',
  'body{margin:0;padding:20px;color:var(--ink);background:transparent;font:16px/1.65 var(--font);overflow-wrap:anywhere;word-break:break-word}',
  'button,input,select{font:inherit}',
  'button{cursor:pointer}',
  'button,select,textarea,input:not([type="checkbox"]):not([type="radio"]),[role="button"]{min-height:44px!important;min-width:44px}',
  'label:has(input[type="checkbox"]),label:has(input[type="radio"]){display:inline-flex;align-items:center;min-height:44px}',
  ':focus-visible{outline:2px solid var(--teal);outline-offset:3px}',
  'img,svg,canvas{max-width:100%}',
  '@media (prefers-reduced-motion:reduce){*,*::before,*::after{animation:none!important;transition:none!important;scroll-behavior:auto!important}html{scroll-behavior:auto!important}}',
].join('\n');

const escapeAttribute = (value: string) => value.replace(/&/g, '&amp;').replace(/"/g, '&quot;');

export function buildVisualDocument(body: string, theme: string, renderListener: boolean, readingControls: boolean): string {
  const scripts = [keyboardActivationScript, copyButtonScript];
  if (readingControls) scripts.push(readingChoicesScript);
  scripts.push(linkGuardScript, errorForwarderScript, heightReporterScript);
  return (
    '<!doctype html><html><head>' +
    `<meta http-equiv="Content-Security-Policy" content="${escapeAttribute(VISUAL_DOCUMENT_CSP)}">` +
    '<meta name="viewport" content="width=device-width, initial-scale=1">' +
    `<style>:root{color-scheme: light;${theme ? ` ${theme}` : ''}}\n${BASE_STYLE}</style>` +
    `<script>${scripts.join('\n')}</script>` +
    (renderListener ? `<script>${renderListenerScript}</script>` : '') +
    '</head><body>' +
    body +
    '</body></html>'
  );
}

// The host page that the visual scheme serves: an empty visual document that
// announces itself to its parent and waits to be given the real one.
export function buildHostPage(): string {
  const empty = buildVisualDocument('', '', true, false);
  const end = empty.lastIndexOf('</body>');
  return `${empty.slice(0, end)}<script>${hostReadyScript}</script>${empty.slice(end)}`;
}

const THEME: [variable: string, property: string | null, fallback: string][] = [
  ['--paper', '--color-card', '#ffffff'],
  ['--ink', '--color-primary-text', '#0f172a'],
  ['--muted', '--color-secondary-text', '#334155'],
  ['--subtle', '--color-soft-surface', '#eaf0f6'],
  ['--surface', '--color-soft-surface', '#eaf0f6'],
  ['--border', '--color-border', '#cbd5e1'],
  ['--teal', '--color-insight-action', '#0f766e'],
  ['--blue', '--color-logo-blue', '#3b82f6'],
  ['--danger', '--color-danger', '#dc2626'],
  ['--success', '--color-success', '#16a34a'],
  ['--warning', '--color-warning-text', '#78350f'],
  ['--font', '--font-sans', '"Aptos", "Avenir Next", "Segoe UI", system-ui, sans-serif'],
  ['--radius', null, '8px'],
];

// A value can come from any style sheet of the page; "<" would let it end the
// frame's style element, so it is written as its CSS escape.
export function readVisualTheme(): string {
  const style =
    typeof document !== 'undefined' && typeof getComputedStyle === 'function'
      ? getComputedStyle(document.documentElement)
      : undefined;
  return THEME.map(([variable, property, fallback]) => {
    const value = (property && style ? style.getPropertyValue(property).trim() : '') || fallback;
    return `${variable}: ${value.replace(/</g, '\\3c ')};`;
  }).join(' ');
}
