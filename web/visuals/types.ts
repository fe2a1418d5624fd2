// The interactive visual that the service attaches to an answer segment, a
// block of full notes or a brief observation.

export interface TableCell {
  markdown: string;
  sortValue?: number | string;
}

export interface TableRow {
  cells: TableCell[];
  detail?: string;
}

export interface ConceptNode {
  id: string;
  label: string;
  markdown: string;
}

export interface ConceptLink {
  from: string;
  to: string;
  label: string;
}

export type ItemEmphasis = 'caution' | 'highlight';

export interface VisualItem {
  label: string;
  markdown: string;
  detail?: string;
  icon?: string;
  emphasis?: ItemEmphasis;
  value?: number;
  choices?: string[];
  answerIndex?: number;
}

export type VisualLayout =
  | 'canvas'
  | 'table'
  | 'concept-map'
  | 'checklist'
  | 'practice'
  | 'tabs'
  | 'accordion'
  | 'comparison'
  | 'chart'
  | 'flow'
  | (string & {});

export interface InteractiveContent {
  layout: VisualLayout;
  title: string;
  html?: string;
  columns?: string[];
  rows?: TableRow[];
  nodes?: ConceptNode[];
  links?: ConceptLink[];
  items?: VisualItem[];
}
