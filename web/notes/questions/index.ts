export { NoteQaPanel, QA_MIN_WIDTH, type NoteQaPanelProps } from './NoteQaPanel';
export { SOURCE_KIND_LABELS, noteCitation, noteCitations } from './citations';
