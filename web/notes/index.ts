export * from './endpoints';
export * from './audioUrls';
export { notesQueryKeys } from './queryKeys';
export type * from './types';
