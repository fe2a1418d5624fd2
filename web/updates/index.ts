export { UpdateIndicator, UPDATE_QUERY_KEY, type UpdateStatus } from './UpdateIndicator';
