export { InteractiveVisual, visualContentKey, type InteractiveVisualProps } from './InteractiveVisual';
export { TableVisual } from './TableVisual';
export { PracticeVisual } from './PracticeVisual';
export { ConceptMapVisual } from './ConceptMapVisual';
export { ChecklistVisual } from './ChecklistVisual';
export { ItemsVisual } from './ItemsVisual';
export { ItemBadge, itemIcons } from './shared';
export {
  VisualFrame,
  VISUAL_HOST_URL,
  type VisualFrameProps,
} from './frame/VisualFrame';
export { buildVisualDocument, readVisualTheme, VISUAL_DOCUMENT_CSP } from './frame/document';
export type {
  ConceptLink,
  ConceptNode,
  InteractiveContent,
  ItemEmphasis,
  TableCell,
  TableRow,
  VisualItem,
  VisualLayout,
} from './types';
