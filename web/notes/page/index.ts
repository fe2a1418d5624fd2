export { NotePage } from './NotePage';
export { NoteSectionNav, SPY_ROOT_MARGIN, SPY_THRESHOLDS, type NoteSectionItem, type NoteSectionNavProps } from './NoteSectionNav';
export {
  DEFAULT_PANEL_WIDTH,
  currentMatch,
  initialTab,
  maxPanelWidth,
  overviewSections,
  type NoteLocationState,
  type NoteTab,
} from './logic';
export type * from './slots';
