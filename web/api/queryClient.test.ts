import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiRequestError, networkError, queryClient } from '.';

afterEach(() => {
  queryClient.clear();
  vi.useRealTimers();
});

describe('query retries', () => {
  it.each([
    ['404 service error', new ApiRequestError('Not found.', 404, 'NOT_FOUND'), 1],
    ['UNAUTHORIZED', new ApiRequestError('Authentication is required.', 401, 'UNAUTHORIZED'), 1],
    ['422 service error', new ApiRequestError('Bad.', 422, 'INVALID'), 1],
    ['NETWORK_ERROR', networkError(), 2],
    ['503 answer', new ApiRequestError('Try again.', 503, 'HTTP_ERROR'), 2],
    ['error without a status', new Error('boom'), 2],
  ])('a query failing with %s is tried %i time(s)', async (_name, error, attempts) => {
    vi.useFakeTimers();
    const queryFn = vi.fn(async () => {
      throw error;
    });
    const result = queryClient.fetchQuery({ queryKey: ['note-library', 'u1'], queryFn }).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(await result).toBe(error);
    expect(queryFn).toHaveBeenCalledTimes(attempts);
  });

  it('a query that succeeds on its second try resolves', async () => {
    vi.useFakeTimers();
    const queryFn = vi
      .fn<() => Promise<string>>()
      .mockRejectedValueOnce(networkError())
      .mockResolvedValueOnce('ok');
    const result = queryClient.fetchQuery({ queryKey: ['job', 'u1', 'j1'], queryFn });
    await vi.advanceTimersByTimeAsync(60_000);
    await expect(result).resolves.toBe('ok');
  });
});
