import { MindMapView } from '../../../notes/map';
import type { MindMap } from '../../../notes/results';
import { defineCases } from '../registry';

// A Note map of 300 nodes and 600 edges: a root, 20 themes, 140 ideas and 139
// next steps in four layers, with 301 cross links between neighbouring layers.
function bigMap(): MindMap {
  const nodes: MindMap['nodes'] = [{ id: 'root', type: 'root', label: 'Annual planning offsite' }];
  const edges: MindMap['edges'] = [];
  for (let t = 0; t < 20; t += 1) {
    nodes.push({ id: `t${t}`, type: 'theme', label: `Theme ${t}: budget and hiring`, parentId: 'root' });
    edges.push({ source: 'root', target: `t${t}` });
  }
  for (let i = 0; i < 140; i += 1) {
    const parent = `t${i % 20}`;
    nodes.push({ id: `i${i}`, type: 'idea', label: `Idea ${i} about the roadmap`, detail: `Raised under theme ${i % 20}.`, parentId: parent });
    edges.push({ source: parent, target: `i${i}` });
  }
  for (let i = 0; i < 139; i += 1) {
    nodes.push({ id: `s${i}`, type: 'next_step', label: `Follow up on idea ${i}`, parentId: `i${i}` });
    edges.push({ source: `i${i}`, target: `s${i}`, label: 'next' });
  }
  for (let k = 0; edges.length < 600; k += 1) {
    if (k % 2 === 0) edges.push({ source: `i${(k * 7) % 140}`, target: `s${(k * 11 + 3) % 139}` });
    else edges.push({ source: `t${(k * 3) % 20}`, target: `i${(k * 17 + 1) % 140}` });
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
  goalMs: 800,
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
