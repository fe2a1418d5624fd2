// The Review view's lists, the History view and the item sources panel.
export { NeedsAttention, type NeedsAttentionProps } from './NeedsAttention';
export { NeedsReview, CandidateRow, REVIEW_TIP, type NeedsReviewProps, type CandidateDecision } from './NeedsReview';
export { ChangesView, CHANGES_PAGE_SIZE, changesPage, type ChangesViewProps } from './ChangesView';
export { ItemSourcesPanel, explanationActivity, type ItemSourcesPanelProps, type ItemTarget } from './ItemSourcesPanel';
export * from './labels';
