import { Navigate, Route, Routes } from 'react-router';
import { AccountPage, PricingPage } from '../account';

// Screens that are not built yet leave their route's content area empty.
export function WorkspaceRoutes() {
  return (
    <Routes>
      <Route path="/" element={null} />
      <Route path="/notes" element={null} />
      <Route path="/notes/:jobId" element={null} />
      <Route path="/notes/:jobId/processing" element={null} />
      <Route path="/shared/:token" element={null} />
      <Route path="/workstreams" element={null} />
      <Route path="/workstreams/new" element={null} />
      <Route path="/workstreams/:workstreamId" element={null} />
      <Route path="/workstreams/:workstreamId/chat" element={null} />
      <Route path="/account" element={<AccountPage />} />
      <Route path="/pricing" element={<PricingPage />} />
      <Route path="*" element={<Navigate to="/notes" replace />} />
    </Routes>
  );
}
