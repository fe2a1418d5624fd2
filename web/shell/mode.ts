// The recording-controls window loads the same page as "index.html?recorder".
export function isOverlayMode(search: string): boolean {
  return new URLSearchParams(search).has('recorder');
}
