import { dagre } from '../../visuals/dagreOnDemand.cjs';
import { cleanDisplayText } from '../results/text';
import type { MindMap, MindMapEdge, MindMapNode, SearchMatch } from '../results/types';

export const KIND_LABELS: Record<string, string> = {
  root: 'Topic',
  theme: 'Theme',
  idea: 'Idea',
  next_step: 'Next step',
};

const ROOT_SIZE = { width: 240, height: 86 };
const NODE_SIZE = { width: 220, height: 78 };

export function nodeSize(type: string): { width: number; height: number } {
  return type === 'root' ? ROOT_SIZE : NODE_SIZE;
}

/** A type the service may add later is drawn like an idea, under its own word. */
export function kindLabel(type: string): string {
  if (Object.hasOwn(KIND_LABELS, type)) return KIND_LABELS[type]!;
  const word = typeof type === 'string' ? type.replace(/_/g, ' ').trim() : '';
  return word ? word.charAt(0).toUpperCase() + word.slice(1) : 'Idea';
}

/** The small line on a card: the type word, except for the two kinds with a name of their own. */
export function cardKindLine(type: string): string {
  if (type === 'root') return 'Topic';
  if (type === 'next_step') return 'Next step';
  return typeof type === 'string' && type !== '' ? type : 'idea';
}

export const nodeLabel = (node: MindMapNode) => cleanDisplayText(node.label, 'Map item');

/**
 * The map as the views can trust it: nodes with an id (the first of a repeated id wins) and only
 * the edges whose two ends are among them, so the layout never invents a node for a stray end.
 */
export function usableMap(map: MindMap | null | undefined): MindMap {
  const nodes: MindMapNode[] = [];
  const ids = new Set<string>();
  for (const node of Array.isArray(map?.nodes) ? map.nodes : []) {
    if (!node || typeof node.id !== 'string' || node.id === '' || ids.has(node.id)) continue;
    ids.add(node.id);
    nodes.push(node);
  }
  const edges = (Array.isArray(map?.edges) ? map.edges : []).filter(
    (edge): edge is MindMapEdge => Boolean(edge) && ids.has(edge.source) && ids.has(edge.target),
  );
  return { nodes, edges };
}

export interface PlacedNode {
  node: MindMapNode;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Left-to-right layers; each position is the top-left corner of the node's card. */
export function layoutMindMap(map: MindMap): PlacedNode[] {
  const { nodes, edges } = usableMap(map);
  if (nodes.length === 0) return [];
  const { graphlib, layout } = dagre();
  const graph = new graphlib.Graph({ multigraph: true });
  graph.setGraph({ rankdir: 'LR', nodesep: 48, ranksep: 112, marginx: 48, marginy: 48 });
  graph.setDefaultEdgeLabel(() => ({}));
  // dagre keys its own records by name: indices keep service ids out of that namespace.
  const index = new Map<string, string>();
  nodes.forEach((node, i) => {
    const name = `n${i}`;
    index.set(node.id, name);
    graph.setNode(name, { ...nodeSize(node.type) });
  });
  edges.forEach((edge, i) => graph.setEdge(index.get(edge.source)!, index.get(edge.target)!, {}, `e${i}`));
  layout(graph);
  return nodes.map((node, i) => {
    const size = nodeSize(node.type);
    const placed = graph.node(`n${i}`) as { x: number; y: number };
    return { node, x: placed.x - size.width / 2, y: placed.y - size.height / 2, ...size };
  });
}

/** The node selected when the map opens (or when the selected one disappears). */
export function initialNodeId(nodes: readonly MindMapNode[], match?: SearchMatch | null): string | null {
  if (match?.section === 'map' && typeof match.text === 'string' && match.text !== '') {
    const hit = nodes.find(
      (n) => (typeof n.label === 'string' && n.label.includes(match.text)) || (typeof n.detail === 'string' && n.detail.includes(match.text)),
    );
    if (hit) return hit.id;
  }
  return nodes.find((n) => n.type === 'root')?.id ?? nodes[0]?.id ?? null;
}

/** The selected node and its ancestors, when that chain says more than the node alone. */
export function focusPath(nodes: readonly MindMapNode[], selectedId: string | null): Set<string> | null {
  if (selectedId === null) return null;
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const selected = byId.get(selectedId);
  if (!selected || selected.type === 'root') return null;
  const chain = new Set<string>();
  for (let at: MindMapNode | undefined = selected; at && !chain.has(at.id); at = at.parentId ? byId.get(at.parentId) : undefined) {
    chain.add(at.id);
  }
  return chain.size > 1 ? chain : null;
}

export interface EdgeLook {
  strokeWidth: number;
  opacity: number;
}

export function edgeLook(edge: MindMapEdge, path: Set<string> | null): EdgeLook {
  if (path) {
    return path.has(edge.source) && path.has(edge.target) ? { strokeWidth: 4, opacity: 1 } : { strokeWidth: 2, opacity: 0.22 };
  }
  return { strokeWidth: edge.label === 'next' ? 2.5 : 2, opacity: 1 };
}

export function canvasHeight(nodeCount: number): string {
  if (nodeCount > 14) return '56rem';
  if (nodeCount > 9) return '44rem';
  return '34rem';
}

export function mapCopyText(nodes: readonly MindMapNode[]): string {
  const lines = nodes.map((node) => {
    const detail = cleanDisplayText(node.detail, '');
    const head = `- **${node.type}** — ${nodeLabel(node)}`;
    return detail ? `${head} — ${detail}` : head;
  });
  return ['## Mind map', '', ...lines].join('\n');
}

export interface NodeDetails {
  kind: string;
  label: string;
  detail: string | null;
  facts: { term: string; value: string }[];
}

const SHOWN_CHILDREN = 4;

export function nodeDetails(nodes: readonly MindMapNode[], node: MindMapNode): NodeDetails {
  const label = nodeLabel(node);
  const cleanedDetail = cleanDisplayText(node.detail, '');
  const detail =
    cleanedDetail && cleanedDetail.trim().toLowerCase() !== label.trim().toLowerCase() ? cleanedDetail : null;
  const children = nodes.filter((n) => n.parentId === node.id && n.id !== node.id);
  const parent = node.parentId ? nodes.find((n) => n.id === node.parentId) : undefined;
  const facts: { term: string; value: string }[] = [];
  let relationship: string;
  if (node.parentId) relationship = `Part of ${cleanDisplayText(parent?.label, 'the selected topic')}.`;
  else if (children.length > 0)
    relationship = `Central node with ${children.length} connected ${children.length === 1 ? 'item' : 'items'}.`;
  else relationship = 'Central node for this map.';
  facts.push({ term: 'Relationship', value: relationship });
  if (children.length > 0) {
    const shown = children.slice(0, SHOWN_CHILDREN).map(nodeLabel).join(', ');
    const rest = children.length - SHOWN_CHILDREN;
    facts.push({ term: 'Connected items', value: rest > 0 ? `${shown}, +${rest} more` : shown });
  }
  if (typeof node.timestampRef === 'string' && node.timestampRef.trim() !== '') {
    facts.push({ term: 'Source time', value: node.timestampRef });
  }
  const refs = Array.isArray(node.artifactRefs) ? node.artifactRefs.filter((r) => typeof r === 'string' && r !== '') : [];
  if (refs.length > 0) facts.push({ term: 'References', value: refs.join(', ') });
  return { kind: kindLabel(node.type), label, detail, facts };
}
