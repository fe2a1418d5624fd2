import { KnowledgeMap } from '../../../workstreams/map';
import { generateGraph } from '../../workstreamHarness/fixtures';
import { defineCases } from '../registry';

// The knowledge map of a Workstream with 1,000 items and 3,000 links: the candidate and
// neighbour sets, the layout and the canvas's first paint; then the same followed by one
// search keystroke until the map shows the matches.
const graph = generateGraph(1000, 3000);

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

async function drawn(host: HTMLElement, summary?: (text: string) => boolean): Promise<void> {
  for (let i = 0; i < 600; i += 1) {
    const nodes = host.querySelectorAll<HTMLElement>('.react-flow__node');
    const text = host.querySelector('[data-testid="map-summary"]')?.textContent ?? '';
    const shown = nodes.length > 0 && Array.from(nodes).every((n) => n.style.visibility !== 'hidden');
    if (shown && (!summary || summary(text))) {
      await frame();
      return;
    }
    await frame();
  }
}

function typeInto(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  setter.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

const map = () => (
  <div style={{ width: 1200 }}>
    <KnowledgeMap
      graph={graph}
      selectedNodeId={null}
      evidence={[]}
      isEvidenceLoading={false}
      evidenceError={null}
      explanation={null}
      isExplanationLoading={false}
      explanationError={null}
      onSelectNode={() => {}}
    />
  </div>
);

export const cases = defineCases(
  {
    name: 'workstream-map-1000',
    description: 'Knowledge map, 1,000 items and 3,000 links: visible set, layout and first paint of the canvas',
    goalMs: 400,
    render: map,
    ready: (host) => drawn(host),
  },
  {
    name: 'workstream-map-1000-search',
    description: 'the same, then one search keystroke until the matches are drawn (less the case above: the keystroke)',
    goalMs: 600,
    render: map,
    ready: async (host) => {
      await drawn(host);
      const input = host.querySelector<HTMLInputElement>('input[aria-label="Search map"]')!;
      typeInto(input, 'budget');
      await drawn(host, (text) => text.includes('of') && !text.startsWith('8 of 1000'));
    },
  },
);
