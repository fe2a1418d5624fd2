import { QueryClient } from '@tanstack/react-query';

// A client error (4xx, including UNAUTHORIZED) will not change by asking
// again; anything else gets one more try.
export function shouldRetryQuery(failureCount: number, error: unknown): boolean {
  const status =
    typeof error === 'object' && error !== null ? (error as { status?: unknown }).status : undefined;
  if (typeof status === 'number' && status >= 400 && status <= 499) return false;
  return failureCount < 1;
}

export const queryClient = new QueryClient({
  defaultOptions: {
    queries: {
      // The client's own offline check fails requests at once, with its own message.
      networkMode: 'always',
      refetchOnReconnect: true,
      refetchOnWindowFocus: false,
      staleTime: 30_000,
      retry: shouldRetryQuery,
    },
    mutations: {
      networkMode: 'always',
    },
  },
});
