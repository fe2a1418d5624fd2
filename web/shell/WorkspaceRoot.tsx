import type { ReactNode } from 'react';
import { WorkspaceShell } from './WorkspaceShell';

export interface RecorderSlots {
  recordAction: ReactNode;
  recordBanner: ReactNode;
}

// The recorder controller wraps the workspace and hands it the header's record
// action and the home screen's banner; until it lands the workspace runs
// without either.
function WithoutRecorder({ children }: { children: (slots: RecorderSlots) => ReactNode }) {
  return children({ recordAction: null, recordBanner: null });
}

export function WorkspaceRoot() {
  return <WithoutRecorder>{(slots) => <WorkspaceShell {...slots} />}</WithoutRecorder>;
}
