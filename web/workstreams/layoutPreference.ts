import type { LibraryView } from '../kit';

export const WORKSTREAM_LAYOUT_KEY = 'quorvi.workstreams.view';

export function readWorkstreamLayout(): LibraryView {
  if (typeof window === 'undefined') return 'list';
  try {
    return window.localStorage.getItem(WORKSTREAM_LAYOUT_KEY) === 'grid' ? 'grid' : 'list';
  } catch {
    return 'list';
  }
}

export function saveWorkstreamLayout(view: LibraryView): void {
  try {
    window.localStorage.setItem(WORKSTREAM_LAYOUT_KEY, view);
  } catch {
    // The choice just lasts for this visit.
  }
}
