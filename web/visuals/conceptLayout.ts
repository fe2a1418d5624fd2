import { dagre } from './dagreOnDemand.cjs';
import type { ConceptLink, ConceptNode } from './types';

export const NODE_WIDTH = 176;
export const NODE_HEIGHT = 72;
export const LABEL_HEIGHT = 32;
const EMPTY_WIDTH = 224;
const EMPTY_HEIGHT = 120;

export interface PlacedNode {
  node: ConceptNode;
  x: number;
  y: number;
}

export interface PlacedLink {
  link: ConceptLink;
  from: number;
  to: number;
  points: { x: number; y: number }[];
  labelX: number;
  labelY: number;
}

export interface ConceptLayout {
  width: number;
  height: number;
  nodes: PlacedNode[];
  links: PlacedLink[];
}

export const linkLabelWidth = (label: string) => Math.min(NODE_WIDTH, Math.max(48, 6 * label.length));

// Node ids come from the service; the graph gets names of its own so that no
// id can collide with dagre's internal names or with another node's.
export function layoutConcepts(nodes: ConceptNode[], links: ConceptLink[]): ConceptLayout {
  const { graphlib, layout } = dagre();
  const graph = new graphlib.Graph({ multigraph: true });
  graph.setGraph({ rankdir: 'TB', nodesep: 32, ranksep: 72, marginx: 24, marginy: 24 });
  graph.setDefaultEdgeLabel(() => ({}));
  const index = new Map<string, number>();
  nodes.forEach((node, i) => {
    if (!index.has(node.id)) index.set(node.id, i);
    graph.setNode(`node-${i}`, { width: NODE_WIDTH, height: NODE_HEIGHT });
  });
  const kept: { link: ConceptLink; from: number; to: number; name: string }[] = [];
  links.forEach((link, i) => {
    const from = index.get(link.from);
    const to = index.get(link.to);
    // A link to a node that is not in the map has nothing to point at.
    if (from === undefined || to === undefined) return;
    const name = `edge-${i}`;
    graph.setEdge(
      `node-${from}`,
      `node-${to}`,
      { width: linkLabelWidth(link.label ?? ''), height: LABEL_HEIGHT, label: link.label ?? '' },
      name,
    );
    kept.push({ link, from, to, name });
  });
  layout(graph);
  const size = graph.graph();
  return {
    width: size.width && Number.isFinite(size.width) ? size.width : EMPTY_WIDTH,
    height: size.height && Number.isFinite(size.height) ? size.height : EMPTY_HEIGHT,
    nodes: nodes.map((node, i) => {
      const placed = graph.node(`node-${i}`) as { x: number; y: number };
      return { node, x: placed.x, y: placed.y };
    }),
    links: kept.map(({ link, from, to, name }) => {
      const edge = graph.edge(`node-${from}`, `node-${to}`, name) as {
        points?: { x: number; y: number }[];
        x?: number;
        y?: number;
      };
      const points = edge.points ?? [];
      const middle = points[Math.floor(points.length / 2)] ?? { x: 0, y: 0 };
      return { link, from, to, points, labelX: edge.x ?? middle.x, labelY: edge.y ?? middle.y };
    }),
  };
}
