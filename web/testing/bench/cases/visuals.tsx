import { InteractiveVisual } from '../../../visuals';
import { LARGE, largeVisuals } from '../fixtures';
import { defineCases, type BenchCase } from '../registry';

const visuals = largeVisuals();

const SIZES: Record<string, string> = {
  table: `${LARGE.tableRows} rows × ${LARGE.tableColumns} columns`,
  'concept-map': `${LARGE.mapNodes} nodes, ${LARGE.mapLinks} links`,
  practice: `${LARGE.questions} questions`,
  canvas: `${LARGE.canvasChars / 1000} KB of markup in the sandboxed frame, until it reports its height`,
};

// The frame is done once it has been given the document and reported the
// document's own height (the empty host page reports 40 px).
function frameRendered(host: HTMLElement): Promise<void> {
  return new Promise((resolve) => {
    const frame = host.querySelector('iframe');
    const listener = (event: MessageEvent) => {
      const data = event.data as { type?: string; height?: number };
      if (event.source === frame?.contentWindow && data?.type === 'quorvi-visual-height' && (data.height ?? 0) > 200) {
        window.removeEventListener('message', listener);
        resolve();
      }
    };
    window.addEventListener('message', listener);
  });
}

export const cases = defineCases(
  ...Object.entries(visuals).map(
    ([layout, content]): BenchCase => ({
      name: `visual-${layout}`,
      description: `${layout}: ${SIZES[layout] ?? `${LARGE.items} items`}`,
      goalMs: layout === 'canvas' ? 500 : layout === 'table' ? 250 : 150,
      render: () => <InteractiveVisual content={content} />,
      ready: layout === 'canvas' ? frameRendered : undefined,
    }),
  ),
);
