import type { NoteMode } from '../types';

export interface ModeChoice {
  value: NoteMode;
  label: string;
  description: string;
}

export const NOTE_MODE_CHOICES: readonly ModeChoice[] = [
  { value: 'general', label: 'General', description: 'Creates organized notes, next steps, and a mind map.' },
  { value: 'meeting', label: 'Meeting', description: 'Creates action items, decisions, and blockers.' },
  { value: 'study', label: 'Study', description: 'Creates lecture notes, concepts, definitions, and a review checklist.' },
];

export type IntakeSource = 'audio' | 'transcriptDocument';

export const INTAKE_SOURCES: readonly { value: IntakeSource; label: string }[] = [
  { value: 'audio', label: 'Upload audio' },
  { value: 'transcriptDocument', label: 'Text or document' },
];

export const DOCUMENT_ACCEPT =
  '.txt,.md,.markdown,.pdf,.docx,.pptx,text/plain,text/markdown,application/pdf,application/vnd.openxmlformats-officedocument.wordprocessingml.document,application/vnd.openxmlformats-officedocument.presentationml.presentation';
export const AUDIO_ACCEPT = 'audio/*';

export function capitalized(mode: string): string {
  return mode ? mode[0]!.toUpperCase() + mode.slice(1) : mode;
}
