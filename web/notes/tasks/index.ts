export type * from './types';
export * from './logic';
export * from './requests';
export {
  REMOVE_FAILED,
  RESTORE_FAILED,
  SAVE_FAILED,
  TOGGLE_FAILED,
  TaskPanel,
  WORKSTREAM_ROOTS_AFTER_NOTE_TASK,
  type TaskPanelProps,
} from './TaskPanel';
