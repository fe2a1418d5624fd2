import type { ReactNode } from 'react';
import { Navigate, Route, Routes } from 'react-router';
import { AccountPage, PricingPage } from '../account';
import { HomePage } from '../notes/intake';
import { NotesPage } from '../notes/library';
import { NotePage } from '../notes/page';
import { ProcessingPage } from '../notes/processing';
import { SharedNotePage } from '../notes/shared';
import { CreateWorkstream, WorkstreamList } from '../workstreams';
import { WorkstreamChatPage } from '../workstreams/chat';
import { WorkstreamReader } from '../workstreams/page';

export interface WorkspaceRoutesProps {
  /** The selected collection of the library being shown, and its setter. */
  collection?: string;
  onCollectionChange?: (collection: string) => void;
  /** The recorder banner shown at the top of the home screen. */
  recordBanner?: ReactNode;
}

// Screens that are not built yet leave their route's content area empty.
export function WorkspaceRoutes({
  collection = 'all',
  onCollectionChange = () => {},
  recordBanner,
}: WorkspaceRoutesProps = {}) {
  return (
    <Routes>
      <Route path="/" element={<HomePage captureAction={recordBanner} />} />
      <Route path="/notes" element={<NotesPage collection={collection} onCollectionChange={onCollectionChange} />} />
      <Route path="/notes/:jobId" element={<NotePage />} />
      <Route path="/notes/:jobId/processing" element={<ProcessingPage />} />
      <Route path="/shared/:token" element={<SharedNotePage />} />
      <Route path="/workstreams" element={<WorkstreamList />} />
      <Route path="/workstreams/new" element={<CreateWorkstream />} />
      <Route path="/workstreams/:workstreamId" element={<WorkstreamReader pinBriefSections />} />
      <Route path="/workstreams/:workstreamId/chat" element={<WorkstreamChatPage />} />
      <Route path="/account" element={<AccountPage />} />
      <Route path="/pricing" element={<PricingPage />} />
      <Route path="*" element={<Navigate to="/notes" replace />} />
    </Routes>
  );
}
