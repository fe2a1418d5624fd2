export { MAP_DEFAULTS, MindMapView, type MindMapViewProps } from './MindMapView';
export {
  KIND_LABELS,
  canvasHeight,
  edgeLook,
  focusPath,
  initialNodeId,
  kindLabel,
  layoutMindMap,
  mapCopyText,
  nodeDetails,
  usableMap,
  type PlacedNode,
} from './layout';
