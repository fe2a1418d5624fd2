import { RecorderOverlay } from '../recorder/RecorderOverlay';

// Root of the recording-controls window: no router, no query cache, no session.
export function OverlayRoot() {
  return <RecorderOverlay />;
}
