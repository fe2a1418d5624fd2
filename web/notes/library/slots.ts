import type { ComponentType } from 'react';
import { AskYourNotes as AskYourNotesPanel } from '../../assistant/askNotes/AskYourNotes';
import type { Job } from '../types';
import { WorkstreamPicker as WorkstreamPickerDialog } from '../../workstreams/picker/WorkstreamPicker';

// Where the Notes page takes the two panels built with the assistant and the
// Workstreams: point each constant at its component once it exists. While a
// slot is empty the page offers nothing that would need it.

export interface WorkstreamPickerProps {
  jobIds: string[];
  onClose: () => void;
}

export interface AskYourNotesProps {
  completedJobs: Job[];
  open: boolean;
  onClose: () => void;
  width: number;
  maxWidth: number;
  onWidthChange: (width: number) => void;
  /** The Notes selected in the library list at the moment. */
  librarySelection: string[];
}

export const WorkstreamPicker = WorkstreamPickerDialog as ComponentType<WorkstreamPickerProps> | null;

export const AskYourNotes = AskYourNotesPanel as ComponentType<AskYourNotesProps> | null;
