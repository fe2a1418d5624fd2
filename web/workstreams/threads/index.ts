// The Review view's thread summary, the Threads view and the reader of one thread.
export { ThreadSummary, type ThreadSummaryProps } from './ThreadSummary';
export { ThreadList, type ThreadListProps, type ThreadStatusView } from './ThreadList';
export { ThreadReader, type ThreadReaderProps } from './ThreadReader';
export { ItemLine } from './ItemLine';
export * from './threadLogic';
