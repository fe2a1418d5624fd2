// The queue that turns a growing answer text into ordered increments is the
// assistant's; every question panel, the Workstream ones included, uses it.
export { StreamedTextQueue, deliverIncrement } from '../../assistant/streamedTextQueue';
