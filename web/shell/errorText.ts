const FALLBACK = 'Something went wrong. Try again.';

// Commands reject with their sentence as a plain string; requests with an Error.
export function errorText(error: unknown): string {
  if (typeof error === 'string' && error !== '') return error;
  if (error instanceof Error && error.message !== '') return error.message;
  return FALLBACK;
}
