import type { LibraryView } from '../../kit';

export const LAYOUT_KEY = 'quorvi.notes.view';

export function readLayout(): LibraryView {
  try {
    const value = window.localStorage.getItem(LAYOUT_KEY);
    return value === 'grid' ? 'grid' : 'list';
  } catch {
    return 'list';
  }
}

export function saveLayout(view: LibraryView): void {
  try {
    window.localStorage.setItem(LAYOUT_KEY, view);
  } catch {
    // The choice just lasts for this visit.
  }
}
