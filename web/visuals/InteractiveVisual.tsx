import './visuals.css';
import { ConceptMapVisual } from './ConceptMapVisual';
import { VisualFrame } from './frame/VisualFrame';
import { ItemsVisual } from './ItemsVisual';
import { TableVisual } from './TableVisual';
import type { InteractiveContent } from './types';

export interface InteractiveVisualProps {
  content: InteractiveContent;
  readingControls?: boolean;
}

// Keys hold exactly what each renderer shows: a visual whose content is
// unchanged keeps its state while the answer around it re-renders.
export function visualContentKey(content: InteractiveContent): string {
  switch (content.layout) {
    case 'table':
      return JSON.stringify([
        content.title,
        content.columns,
        (content.rows ?? []).map((row) => [row.cells?.map((cell) => [cell.markdown, cell.sortValue]), row.detail]),
      ]);
    case 'concept-map':
      return JSON.stringify([
        content.title,
        (content.nodes ?? []).map((node) => [node.id, node.label, node.markdown]),
        content.links,
      ]);
    default:
      return JSON.stringify([
        content.layout,
        content.title,
        (content.items ?? []).map((item) => [
          item.label,
          item.markdown,
          item.detail,
          item.icon,
          item.emphasis,
          item.value,
          item.choices,
          item.answerIndex,
        ]),
      ]);
  }
}

export function InteractiveVisual({ content, readingControls = false }: InteractiveVisualProps) {
  if (content.layout === 'canvas') {
    return <VisualFrame key={content.html ?? ''} title={content.title} html={content.html ?? ''} readingControls={readingControls} />;
  }
  const key = visualContentKey(content);
  if (content.layout === 'table') return <TableVisual key={key} content={content} />;
  if (content.layout === 'concept-map') return <ConceptMapVisual key={key} content={content} />;
  return <ItemsVisual key={key} content={content} />;
}
