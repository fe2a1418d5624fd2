export {
  API_BASE_URL,
  AUTH_MODE,
  AUTH_PUBLISHABLE_KEY,
  DESKTOP_BUILD,
  WORKSPACE_WEB_URL,
  apiBase,
} from './settings';
export {
  ApiRequestError,
  canceledError,
  isApiRequestError,
  isServiceError,
  networkError,
  raiseResponseError,
} from './errors';
export { setApiFetch, type RequestOptions, type TokenGetter } from './transport';
export { apiRequest, downloadBlob, publicRequest } from './requests';
export { streamEvents, type StreamEvent, type StreamEventHandler } from './events';
export { queryClient, shouldRetryQuery } from './queryClient';
