import { MindMapView } from '../../../notes/map';
import type { MindMap } from '../../../notes/results';
import { defineCases } from '../registry';

// A Note map of 300 nodes and 600 edges: a root, 20 themes, and ideas and
// next steps under them, with 301 cross links on top of the tree.
function bigMap(): MindMap {
  const nodes: MindMap['nodes'] = [{ id: 'root', type: 'root', label: 'Annual planning offsite' }];
  const edges: MindMap['edges'] = [];
  for (let t = 0; t < 20; t += 1) {
    nodes.push({ id: `t${t}`, type: 'theme', label: `Theme ${t}: budget and hiring`, parentId: 'root' });
    edges.push({ source: 'root', target: `t${t}` });
  }
  for (let i = 0; nodes.length < 300; i += 1) {
    const parent = `t${i % 20}`;
    const step = i % 5 === 4;
    nodes.push({
      id: `n${i}`,
      type: step ? 'next_step' : 'idea',
      label: step ? `Follow up on item ${i}` : `Idea ${i} about the roadmap`,
      detail: `Raised while discussing theme ${i % 20}.`,
      parentId: parent,
    });
    edges.push({ source: parent, target: `n${i}`, ...(step ? { label: 'next' } : {}) });
  }
  for (let k = 0; edges.length < 600; k += 1) {
    const a = 21 + ((k * 7) % 279);
    const b = 21 + ((k * 13 + 5) % 279);
    if (a !== b) edges.push({ source: nodes[a]!.id, target: nodes[b]!.id });
  }
  return { nodes, edges };
}

const map = bigMap();

function frame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

export const cases = defineCases({
  name: 'note-map-300',
  description: 'Note map, 300 nodes and 600 edges: dagre layout and first paint of the canvas',
  goalMs: 600,
  render: () => (
    <div style={{ width: 1100 }}>
      <MindMapView mindMap={map} />
    </div>
  ),
  // The canvas draws its nodes once they are measured and the view is fitted.
  ready: async (host) => {
    for (let i = 0; i < 600; i += 1) {
      const nodes = host.querySelectorAll('.react-flow__node');
      const edges = host.querySelectorAll('.react-flow__edge path');
      const viewport = host.querySelector<HTMLElement>('.react-flow__viewport');
      if (nodes.length === 300 && edges.length >= 600 && viewport && !/scale\(1\)$/.test(viewport.style.transform)) {
        await frame();
        return;
      }
      await frame();
    }
  },
});
