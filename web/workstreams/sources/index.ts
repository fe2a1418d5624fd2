export { WorkstreamSourcesPanel, type WorkstreamSourcesPanelProps } from './WorkstreamSourcesPanel';
export { AddSourcesDialog, type AddSourcesDialogProps } from './AddSourcesDialog';
export * from './logic';
