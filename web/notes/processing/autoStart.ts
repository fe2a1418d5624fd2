// Jobs this client has already started on its own, for as long as the page runs: an automatic
// start happens once per user and job, after that only the user's retry starts one. With each
// start is kept how it ended, so that a later visit to a job that stayed "uploaded" can tell a
// refused start from one still under way.

export interface StartRecord {
  /** When the last start request ended; null while it runs. */
  finishedAt: number | null;
  /** The refusal's message, or null when the start went through. */
  error: string | null;
}

const register = new Map<string, StartRecord>();

export function autoStartKey(userId: string, jobId: string): string {
  return `${userId}:${jobId}`;
}

/** Claims the automatic start; false when this job was already started in this session. */
export function claimAutoStart(key: string): boolean {
  if (register.has(key)) return false;
  register.set(key, { finishedAt: null, error: null });
  return true;
}

export function recordStart(key: string, record: StartRecord): void {
  register.set(key, record);
}

export function startRecord(key: string): StartRecord | undefined {
  return register.get(key);
}

/** For tests: a fresh page. */
export function clearAutoStarts(): void {
  register.clear();
}
