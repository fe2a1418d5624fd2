export { NotesPage, allowedPanelWidth, type NotesPageProps } from './NotesPage';
export { NoteLibrary, type NoteLibraryProps, type DesktopCollection } from './NoteLibrary';
export { NoteSidebar, type NoteSidebarProps } from './NoteSidebar';
export { NoteCard, type NoteCardProps, type NoteLinkState } from './NoteCard';
export {
  collectionParams,
  collectionTitle,
  folderCollection,
  folderIdOf,
  type Collection,
  type Scope,
} from './collections';
export { noteMeta, noteTitle } from './cardText';
export { readNavigationEntry, writeNavigationEntry, type NavigationEntry } from './navigation';
export type { AskYourNotesProps, WorkstreamPickerProps } from './slots';
