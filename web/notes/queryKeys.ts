// Keys under which the Notes screens cache what the endpoints return. The
// root comes first, then (as a rule) the signed-in user's id, then the ids.

type Id = string | undefined;

export const notesQueryKeys = {
  uploadConfig: () => ['upload-config'] as const,
  intakeCreditQuote: (fileName: string, fileSize: number, lastModified: number, text: string) =>
    ['document-credit-quote', fileName, fileSize, lastModified, text] as const,
  sourceCreditQuote: (text: string) => ['document-credit-quote', text] as const,
  jobs: (userId: Id) => ['jobs', userId] as const,
  job: (userId: Id, jobId: string) => ['job', userId, jobId] as const,
  jobResults: (userId: Id, jobId: string) => ['job-results', userId, jobId] as const,
  jobResultsReadiness: (userId: Id, jobId: string) => ['job-results-readiness', userId, jobId] as const,
  jobRecording: (userId: Id, jobId: string) => ['job-recording', userId, jobId] as const,
  sharedRecording: (userId: Id, shareToken: string) => ['shared-recording', userId, shareToken] as const,
  jobSources: (jobId: string) => ['job-sources', jobId] as const,
  jobSource: (jobId: string, sourceId: string) => ['job-source', jobId, sourceId] as const,
  recordingContext: (userId: Id, jobId: string) => ['recording-context', userId, jobId] as const,
  fullNotes: (userId: Id, jobId: string, sourceRevision: unknown) =>
    ['full-notes', userId, jobId, sourceRevision] as const,
  fullNotesQuote: (userId: Id, jobId: string, selection: unknown, sourceRevision: unknown) =>
    ['full-notes-quote', userId, jobId, selection, sourceRevision] as const,
  fullNotesSource: (userId: Id, tokenOrJobId: string, sourceId: string) =>
    ['full-notes-source', userId, tokenOrJobId, sourceId] as const,
  originalDocument: (userId: Id, jobId: string, sourceId: string | undefined) =>
    ['original-document', userId, jobId, sourceId] as const,
  noteLibrary: (userId: Id, request: unknown) => ['note-library', userId, request] as const,
  sidebarFolders: (userId: Id, scope: string) => ['note-library', userId, 'sidebar-folders', scope] as const,
  sidebarNotes: (userId: Id, scope: string, collection: string, search: string) =>
    ['note-library', userId, 'sidebar-notes', scope, collection, search] as const,
  libraryNavigation: (userId: Id, scope: string, historyKey: string) =>
    ['note-library-navigation', userId, scope, historyKey] as const,
  noteWorkstreams: (userId: Id, jobId: string) => ['note-workstreams', userId, jobId] as const,
  noteSharing: (userId: Id, jobId: string) => ['note-sharing', userId, jobId] as const,
  sharedNote: (userId: Id, shareToken: string) => ['shared-note', userId, shareToken] as const,
  /** Roots for invalidation after a change. */
  roots: {
    library: (userId: Id) => ['note-library', userId] as const,
    jobs: (userId: Id) => ['jobs', userId] as const,
  },
};
