export { ActivityStatus } from './ActivityStatus';
export { AvailabilityNotice, availabilityTexts, type AvailabilityNoticeProps } from './AvailabilityNotice';
export { InvestigationProgress, type InvestigationProgressProps } from './InvestigationProgress';
export { InvestigationPage, EVIDENCE_CHANGED, NEW_CONTEXT, type InvestigationPageProps } from './InvestigationPage';
export { StreamedTextQueue, deliverIncrement } from './streamedText';
export { toAnswerCitation } from './citations';
export { activityLabel, applyInvestigationEvent, initialLive, type LiveInvestigation } from './liveState';
export { STREAM_RETRY_MS, isRecordActive, runInvestigationStream, type StreamLoopEnd, type StreamLoopOptions } from './streamLoop';
export { useInvestigation, recordPollInterval, RECORD_POLL_ACTIVE_MS, RECORD_POLL_IDLE_MS, CONVERSATION_POLL_MS } from './useInvestigation';
