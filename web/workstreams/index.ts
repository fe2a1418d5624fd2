// Workstreams: every request, record and cache key, the list and creation
// screens, the investigation view and its progress pieces, and the picker
// that adds Notes from the library.
export * from './endpoints';
export type * from './types';
export { workstreamKeys, workstreamQueryRoots, invalidateWorkstreamQueries, rememberRetriedInvestigation } from './queryKeys';
export {
  CLIENT_STATE_ROOTS,
  clientStateOptions,
  prepareClientState,
  readClientState,
  useClientState,
  writeClientState,
} from './clientState';
export { sourceInventorySignature } from './sourceSignature';
export { AnimatedDots, BusyText, DOTS_STEP_MS, type AnimatedDotsProps } from './AnimatedDots';
export { isBuilding, workstreamStatusText } from './status';
export { WORKSTREAM_LAYOUT_KEY, readWorkstreamLayout, saveWorkstreamLayout } from './layoutPreference';
export { WorkstreamList } from './list/WorkstreamList';
export { CreateWorkstream } from './create/CreateWorkstream';
export { WorkstreamPicker, type WorkstreamPickerProps } from './picker/WorkstreamPicker';
export * from './investigations';
