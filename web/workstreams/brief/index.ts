// The brief of a Workstream or thread, its evidence, the exploration panel and the side panel frame.
export { WorkstreamBriefPanel, NO_THREAD_BRIEF, NO_WORKSTREAM_BRIEF, type WorkstreamBriefPanelProps } from './WorkstreamBriefPanel';
export { BriefExplorePanel, ACTIVE_INVESTIGATION_POLL_MS, type BriefExplorePanelProps } from './BriefExplorePanel';
export { ObservationEvidence, ObservationTag } from './ObservationEvidence';
export { WorkstreamSidePanel, fadeState, type WorkstreamSidePanelProps } from './WorkstreamSidePanel';
export { useWorkstreamBrief, type WorkstreamBrief } from './useWorkstreamBrief';
export { useWideWindow, WIDE_QUERY } from './useWideWindow';
export * from './briefLogic';
