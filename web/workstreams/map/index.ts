// The knowledge map of the Workstream page's Map view.
export { KnowledgeMap, KIND_ICONS, type KnowledgeMapProps } from './KnowledgeMap';
export { MapErrorBoundary } from './MapErrorBoundary';
export { MapDetails, citedPassage, mapPassages, type MapPassage } from './MapDetails';
export * from './layout';
