import type { InteractiveContent } from '../../visuals/types';
import type { AnswerSegment } from './types';

const joinParts = (parts: (string | undefined | null)[], separator = '\n\n') =>
  parts.filter((part): part is string => typeof part === 'string' && part.trim() !== '').join(separator);

// The same visual can come with several segments; it is shown and copied once.
export function visualKey(content: InteractiveContent | null | undefined): string | undefined {
  if (!content) return undefined;
  try {
    return JSON.stringify(content);
  } catch {
    return undefined;
  }
}

export function interactiveToText(content: InteractiveContent): string {
  if (content.layout === 'canvas') return '';
  let entries: string[] = [];
  if (content.items) {
    entries = content.items.map((item) =>
      joinParts([
        item.label,
        item.markdown,
        typeof item.value === 'number' ? String(item.value) : undefined,
        item.choices?.length ? item.choices.join('\n') : undefined,
        item.detail,
      ]),
    );
  } else if (content.rows) {
    entries = content.rows.map((row) => {
      const cells = row.cells.map((cell) => cell.markdown).join('\t');
      return row.detail ? `${cells}\n${row.detail}` : cells;
    });
  } else if (content.nodes) {
    entries = content.nodes.map((node) => joinParts([node.label, node.markdown]));
  }
  const labels = new Map((content.nodes ?? []).map((node) => [node.id, node.label]));
  const links = (content.links ?? []).map(
    (link) => `${labels.get(link.from) ?? link.from} → ${link.label} → ${labels.get(link.to) ?? link.to}`,
  );
  return joinParts([content.title, content.columns?.join('\t'), ...entries, links.join('\n')]);
}

export function answerToText(answer: string, segments?: AnswerSegment[] | null): string {
  if (!segments || segments.length === 0) return answer;
  const seen = new Set<string>();
  return joinParts(
    segments.map((segment) => {
      const key = visualKey(segment.interactive);
      let visual: string | undefined;
      if (segment.interactive && key && !seen.has(key)) {
        seen.add(key);
        visual = interactiveToText(segment.interactive);
      }
      return joinParts([segment.markdown, visual]);
    }),
  );
}
