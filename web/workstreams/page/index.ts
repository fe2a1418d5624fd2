export { WorkstreamReader, type WorkstreamReaderProps } from './WorkstreamReader';
export * from './logic';
