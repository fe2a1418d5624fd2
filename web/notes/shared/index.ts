export { SharedNotePage } from './SharedNotePage';
export { passageMatch, tabForMatch, type SharedNoteRecord, type SharedNoteSource } from './sharedNote';
