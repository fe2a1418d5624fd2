import { RecorderController } from '../recorder/RecorderController';
import { WorkspaceShell } from './WorkspaceShell';

export type { RecorderSlots } from '../recorder/RecorderController';

// The recorder controller wraps the workspace and hands it the header's record
// action and the home screen's banner.
export function WorkspaceRoot() {
  return <RecorderController>{(slots) => <WorkspaceShell {...slots} />}</RecorderController>;
}
