import type { Workstream } from '../types';

export interface PickerInput {
  jobIds: readonly string[];
  workstream: Workstream | undefined;
  /** Notes already in the chosen Workstream, once loaded. */
  existing: readonly string[] | undefined;
  addedHere: readonly string[];
  notesSettled: boolean;
}

export interface PickerState {
  toAdd: string[];
  room: number;
  ready: boolean;
  tooMany: boolean;
  nothingToAdd: boolean;
  canAdd: boolean;
}

/**
 * What the picker can add to the chosen Workstream. Room counts what is in it
 * by the larger of the service's figure and the Notes known here, so a
 * Workstream that just took Notes in this dialog is not over-filled.
 */
export function pickerState({ jobIds, workstream, existing, addedHere, notesSettled }: PickerInput): PickerState {
  const known = new Set([...(existing ?? []), ...addedHere]);
  const toAdd = [...new Set(jobIds)].filter((id) => !known.has(id));
  const capacity = workstream?.sourceCapacity;
  const room = capacity ? Math.max(0, capacity.limit - Math.max(capacity.used, known.size)) : 0;
  const ready = Boolean(workstream && capacity && existing && notesSettled);
  const tooMany = ready && toAdd.length > room;
  const nothingToAdd = ready && toAdd.length === 0;
  const canAdd = ready && !tooMany && (toAdd.length > 0 || addedHere.length > 0);
  return { toAdd, room, ready, tooMany, nothingToAdd, canAdd };
}

export function notesWord(count: number): string {
  return `${count} ${count === 1 ? 'Note' : 'Notes'}`;
}

export function rowDetail(workstream: Workstream): string {
  const notes = notesWord(workstream.noteCount ?? 0);
  const capacity = workstream.sourceCapacity;
  return capacity ? `${notes} · ${Math.max(0, capacity.limit - capacity.used)} spaces left` : notes;
}
