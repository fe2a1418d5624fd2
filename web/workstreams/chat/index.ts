export { WorkstreamChat, type WorkstreamChatProps } from './WorkstreamChat';
export { WorkstreamChatPage } from './WorkstreamChatPage';
export * from './logic';
