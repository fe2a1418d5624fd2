// The service's error value. Thrown anywhere below a route handler; the request pipeline turns it
// into the body `{"error":{"code","message","details"}}` that the web client reads as a service error.

export class ServiceError extends Error {
  readonly status: number;
  readonly code: string;
  readonly details: unknown;
  readonly headers: Record<string, string>;

  constructor(
    status: number,
    code: string,
    message: string,
    details: unknown = null,
    headers: Record<string, string> = {},
  ) {
    super(message);
    this.name = 'ServiceError';
    this.status = status;
    this.code = code;
    this.details = details;
    this.headers = headers;
  }

  toBody(): { error: { code: string; message: string; details: unknown } } {
    return { error: { code: this.code, message: this.message, details: this.details } };
  }
}

export function badRequest(message: string, details: unknown = null): ServiceError {
  return new ServiceError(400, 'BAD_REQUEST', message, details);
}

export function notFound(message = 'Not found.', details: unknown = null): ServiceError {
  return new ServiceError(404, 'NOT_FOUND', message, details);
}

// Codes and messages for a bare status, used by injected faults and unexpected failures.
const STATUS_ERRORS: Record<number, [string, string]> = {
  400: ['BAD_REQUEST', 'The request is not valid.'],
  401: ['UNAUTHORIZED', 'Authentication is required.'],
  403: ['FORBIDDEN', 'You don’t have access to this.'],
  404: ['NOT_FOUND', 'Not found.'],
  409: ['CONFLICT', 'The request conflicts with the current state.'],
  413: ['PAYLOAD_TOO_LARGE', 'The request body is too large.'],
  429: ['RATE_LIMITED', 'Too many requests. Try again in a moment.'],
  500: ['INTERNAL_ERROR', 'The service ran into a problem.'],
  502: ['BAD_GATEWAY', 'The service is unavailable right now.'],
  503: ['SERVICE_UNAVAILABLE', 'The service is unavailable right now.'],
  504: ['GATEWAY_TIMEOUT', 'The service took too long to answer.'],
};

export function errorForStatus(status: number): ServiceError {
  const known = STATUS_ERRORS[status];
  if (known) return new ServiceError(status, known[0], known[1]);
  return status < 500
    ? new ServiceError(status, 'REQUEST_FAILED', 'The request failed.')
    : new ServiceError(status, 'SERVICE_ERROR', 'The service ran into a problem.');
}
