// What the workspace frame derives from the current path and query on every render.

export interface FrameState {
  notesDetail: boolean;
  sharedLibrary: boolean;
  notesArea: boolean;
  chatMode: boolean;
  workstreamReader: boolean;
}

export function frameState(pathname: string, search: string): FrameState {
  const query = new URLSearchParams(search);
  const notesDetail = pathname.startsWith('/notes/') || pathname.startsWith('/shared/');
  const sharedLibrary = pathname.startsWith('/shared/') || query.get('library') === 'shared';
  const notesArea = pathname === '/notes' || notesDetail;
  const chatMode = pathname.endsWith('/chat') || query.get('view') === 'chat';
  const workstreamReader =
    pathname.startsWith('/workstreams/') && pathname !== '/workstreams/new' && !chatMode;
  return { notesDetail, sharedLibrary, notesArea, chatMode, workstreamReader };
}
