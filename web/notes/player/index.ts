export { RecordingPlayer, type RecordingPlayerProps } from './RecordingPlayer';
export {
  RENEWAL_MARGIN_MS,
  RETENTION_FAILED,
  isFreshEnough,
  isKept,
  retentionView,
  type RetentionView,
} from './retention';
