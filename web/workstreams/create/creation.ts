import type { TokenGetter } from '../../api';
import { addWorkstreamNote, createWorkstream, deleteWorkstream, startWorkstreamRun } from '../endpoints';
import type { WorkstreamRun } from '../types';

export const NAME_LIMIT = 120;
export const FOCUS_LIMIT = 8_000;
export const CREATE_FALLBACK = 'The Workstream could not be created.';

export interface CreationInput {
  name: string;
  focus: string;
  jobIds: readonly string[];
}

export interface CreationResult {
  id: string;
  /** The build started after the Notes were attached; null when there were none. */
  run: WorkstreamRun | null;
  buildStarted: boolean;
}

/** A creation that failed after the Workstream existed, and whether taking it back failed too. */
export class CreationError extends Error {
  constructor(
    readonly cause: unknown,
    /** The name of a Workstream that was created but could not be removed again; null when none was left. */
    readonly leftBehind: string | null,
  ) {
    super(cause instanceof Error && cause.message !== '' ? cause.message : CREATE_FALLBACK);
    this.name = 'CreationError';
  }
}

export function leftBehindText(name: string): string {
  return `The unfinished workstream “${name}” could not be removed. Delete it from All workstreams.`;
}

/**
 * Creates the Workstream, attaches each Note in the order chosen without
 * building, then asks for one build. Should anything after the creation fail,
 * the Workstream is taken back (tried twice), so the user is left with all or
 * nothing, or is told what was left.
 */
export async function createWithNotes(getToken: TokenGetter, input: CreationInput): Promise<CreationResult> {
  const name = input.name.trim();
  const focus = input.focus.trim();
  const created = await createWorkstream(getToken, { name, description: null, focus: focus === '' ? null : focus });
  const id = created.project.id;
  try {
    for (const jobId of input.jobIds) await addWorkstreamNote(getToken, id, jobId, false);
    if (input.jobIds.length === 0) return { id, run: null, buildStarted: false };
    const reply = await startWorkstreamRun(getToken, id);
    return { id, run: reply.run, buildStarted: true };
  } catch (failure) {
    let removed = false;
    for (let attempt = 0; attempt < 2 && !removed; attempt += 1) {
      try {
        await deleteWorkstream(getToken, id);
        removed = true;
      } catch {
        // tried once more, then reported
      }
    }
    throw new CreationError(failure, removed ? null : name);
  }
}
