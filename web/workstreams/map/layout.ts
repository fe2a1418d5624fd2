import { dagre } from '../../visuals/dagreOnDemand.cjs';
import { cleanDisplayText } from '../../notes/results/text';
import type { MemoryGraph } from '../types';

// The knowledge map's graph as the canvas can trust it, which part of it is
// on the map, and where each node stands.

export const NODE_WIDTH = 216;
export const NODE_BASE_HEIGHT = 78;
export const NODE_LINE_HEIGHT = 20;
export const COLUMN_GAP = 88;
export const ROW_GAP = 34;
export const MARGIN = 36;
export const VISIBLE_LIMIT = 8;
const CHARS_PER_LINE = 20;
const MAX_DEPTH = 2;

export interface MapNode {
  id: string;
  type: string;
  label: string;
  status?: string;
}

export interface MapEdge {
  id: string;
  source: string;
  target: string;
  type: string;
  label?: string;
}

export interface MapGraph {
  nodes: MapNode[];
  edges: MapEdge[];
}

export const KIND_LABELS: Record<string, string> = {
  project: 'Workstream',
  decision: 'Decision',
  task: 'Task',
  blocker: 'Blocker',
  owner: 'Owner',
  topic: 'Topic',
  open_question: 'Question',
  commitment: 'Commitment',
  risk: 'Risk',
};

export const TYPE_FILTERS: { value: string; label: string }[] = [
  { value: 'all', label: 'All items' },
  { value: 'decision', label: 'Decisions' },
  { value: 'task', label: 'Tasks' },
  { value: 'blocker', label: 'Blockers' },
  { value: 'owner', label: 'Owners' },
  { value: 'topic', label: 'Topics' },
  { value: 'open_question', label: 'Questions' },
  { value: 'commitment', label: 'Commitments' },
  { value: 'risk', label: 'Risks' },
];

export const STATUS_FILTERS: { value: string; label: string }[] = [
  { value: 'all', label: 'Any status' },
  { value: 'active', label: 'Active' },
  { value: 'resolved', label: 'Resolved' },
  { value: 'replaced', label: 'Replaced' },
  { value: 'disputed', label: 'Needs review' },
  { value: 'archived', label: 'Archived' },
];

export const EDGE_SHORT_LABELS: Record<string, string> = {
  owns: 'Owns',
  depends_on: 'Depends on',
  replaces: 'Replaces',
  conflicts_with: 'May conflict',
  supports: 'Supports',
  resolved_by: 'Resolved by',
  related_to: 'Related',
};

export const EDGE_PHRASES: Record<string, string> = {
  owns: 'owns',
  depends_on: 'depends on',
  replaces: 'replaces',
  conflicts_with: 'may conflict with',
  supports: 'supports',
  mentioned_in: 'includes',
  resolved_by: 'is resolved by',
  related_to: 'is related to',
};

/** "mentioned_in" only says where an item came up; it never makes two items neighbours. */
export const MENTION = 'mentioned_in';

export const isProject = (node: Pick<MapNode, 'type'>) => node.type === 'project';

/** The word on the node; a type the map does not know is drawn as a plain item. */
export function kindLabel(type: string): string {
  return Object.hasOwn(KIND_LABELS, type) ? KIND_LABELS[type]! : 'Item';
}

/** The details panel's name of a kind: the filter's label without its last "s". */
export function detailsKind(type: string): string {
  if (type === 'project') return 'Workstream';
  const filter = TYPE_FILTERS.find((f) => f.value === type && f.value !== 'all');
  return filter ? filter.label.replace(/s$/, '') : 'Item';
}

export function statusLabel(status: string | undefined): string | null {
  if (!status) return null;
  return STATUS_FILTERS.find((s) => s.value === status && s.value !== 'all')?.label ?? null;
}

export const nodeLabel = (node: Pick<MapNode, 'label'>) => cleanDisplayText(node.label, 'Map item');

export function nodeHeight(label: string): number {
  const lines = Math.max(1, Math.ceil(label.length / CHARS_PER_LINE));
  return Math.max(NODE_BASE_HEIGHT, NODE_BASE_HEIGHT + (lines - 2) * NODE_LINE_HEIGHT);
}

export function normalizeSearch(text: unknown): string {
  return cleanDisplayText(text, '').toLowerCase().replace(/\s+/g, ' ').trim();
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/**
 * What the service sent, made safe to lay out: nodes with an id (the first of a repeated id
 * wins), and edges between two different nodes that both exist, each with an id of its own.
 */
export function usableGraph(graph: MemoryGraph | null | undefined): MapGraph {
  const nodes: MapNode[] = [];
  const ids = new Set<string>();
  for (const node of Array.isArray(graph?.nodes) ? graph.nodes : []) {
    if (!node || typeof node.id !== 'string' || node.id === '' || ids.has(node.id)) continue;
    ids.add(node.id);
    nodes.push({
      id: node.id,
      type: text(node.type),
      label: text(node.label),
      ...(typeof node.status === 'string' && node.status !== '' ? { status: node.status } : {}),
    });
  }
  const edges: MapEdge[] = [];
  const edgeIds = new Set<string>();
  for (const edge of Array.isArray(graph?.edges) ? graph.edges : []) {
    if (!edge || typeof edge.source !== 'string' || typeof edge.target !== 'string') continue;
    if (edge.source === edge.target || !ids.has(edge.source) || !ids.has(edge.target)) continue;
    let id = typeof edge.id === 'string' && edge.id !== '' ? edge.id : `edge-${edges.length}`;
    while (edgeIds.has(id)) id = `${id}~`;
    edgeIds.add(id);
    edges.push({
      id,
      source: edge.source,
      target: edge.target,
      type: text(edge.type),
      ...(typeof edge.label === 'string' ? { label: edge.label } : {}),
    });
  }
  return { nodes, edges };
}

/** Distinct neighbours of every node over the edges that count as connections. */
export function neighbourIndex(graph: MapGraph): Map<string, Set<string>> {
  const index = new Map<string, Set<string>>();
  const add = (a: string, b: string) => {
    let set = index.get(a);
    if (!set) index.set(a, (set = new Set()));
    set.add(b);
  };
  for (const edge of graph.edges) {
    if (edge.type === MENTION) continue;
    add(edge.source, edge.target);
    add(edge.target, edge.source);
  }
  return index;
}

export interface MapFilters {
  search: string;
  type: string;
  status: string;
}

export interface MapView {
  projectNode: MapNode | null;
  /** Filtered nodes (the "total"). */
  total: number;
  matches: number;
  related: number;
  /** The items chosen by search and filters, before a selection adds its neighbours. */
  visibleItemIds: string[];
  nodes: MapNode[];
  edges: MapEdge[];
  selected: MapNode | null;
  /** With a selection: its neighbours on the map and in the whole graph. */
  neighboursShown: number;
  neighboursAll: number;
  /** For each shown node: neighbours in the whole graph that are not on the map. */
  hidden: Map<string, number>;
  /** Ids of the nodes drawn at full strength while something is selected. */
  highlighted: Set<string> | null;
}

export function mapView(
  graph: MapGraph,
  filters: MapFilters,
  selectedNodeId: string | null,
  neighbours: Map<string, Set<string>> = neighbourIndex(graph),
): MapView {
  const projectNode = graph.nodes.find(isProject) ?? null;
  const filtered = graph.nodes.filter(
    (node) =>
      !isProject(node) &&
      (filters.type === 'all' || node.type === filters.type) &&
      (filters.status === 'all' || node.status === filters.status),
  );
  const query = normalizeSearch(filters.search);
  const matchList = query === '' ? filtered : filtered.filter((node) => normalizeSearch(node.label).includes(query));
  const visible = matchList.slice(0, VISIBLE_LIMIT).map((n) => n.id);
  if (query !== '' && visible.length < VISIBLE_LIMIT) {
    const filteredIds = new Set(filtered.map((n) => n.id));
    const matchIds = new Set(matchList.map((n) => n.id));
    const included = new Set(visible);
    for (const edge of graph.edges) {
      if (visible.length >= VISIBLE_LIMIT) break;
      if (edge.type === MENTION) continue;
      for (const [from, to] of [
        [edge.source, edge.target],
        [edge.target, edge.source],
      ] as const) {
        if (visible.length < VISIBLE_LIMIT && matchIds.has(from) && filteredIds.has(to) && !included.has(to)) {
          included.add(to);
          visible.push(to);
        }
      }
    }
  }
  const related = visible.length - Math.min(matchList.length, VISIBLE_LIMIT);

  const selected =
    selectedNodeId !== null ? (graph.nodes.find((n) => n.id === selectedNodeId && !isProject(n)) ?? null) : null;
  const shownIds = new Set(visible);
  if (projectNode) shownIds.add(projectNode.id);
  const selectedNeighbours = selected ? (neighbours.get(selected.id) ?? new Set<string>()) : new Set<string>();
  if (selected) {
    shownIds.add(selected.id);
    for (const id of selectedNeighbours) shownIds.add(id);
  }
  const nodes = graph.nodes.filter((n) => shownIds.has(n.id));
  const edges = graph.edges.filter((e) => shownIds.has(e.source) && shownIds.has(e.target));
  const hidden = new Map<string, number>();
  for (const node of nodes) {
    let count = 0;
    for (const other of neighbours.get(node.id) ?? []) if (!shownIds.has(other)) count += 1;
    hidden.set(node.id, count);
  }
  let highlighted: Set<string> | null = null;
  if (selected) {
    highlighted = new Set([selected.id, ...selectedNeighbours]);
    if (projectNode) highlighted.add(projectNode.id);
  }
  let neighboursShown = 0;
  for (const id of selectedNeighbours) if (shownIds.has(id)) neighboursShown += 1;
  return {
    projectNode,
    total: filtered.length,
    matches: matchList.length,
    related,
    visibleItemIds: visible,
    nodes,
    edges,
    selected,
    neighboursShown,
    neighboursAll: selectedNeighbours.size,
    hidden,
    highlighted,
  };
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** The toolbar's summary, and whether the hint about hidden connections follows it. */
export function summaryLine(view: MapView, searching: boolean): { text: string; hint: boolean } {
  if (view.selected) {
    const total = `${view.total} total`;
    if (view.neighboursShown === view.neighboursAll) {
      return { text: `${plural(view.neighboursShown, 'direct connection', 'direct connections')} · ${total}`, hint: false };
    }
    return {
      text: `Showing ${view.neighboursShown} of ${plural(view.neighboursAll, 'direct connection', 'direct connections')} · ${total}`,
      hint: false,
    };
  }
  const shownMatches = Math.min(view.matches, VISIBLE_LIMIT);
  const hint = view.matches > shownMatches;
  if (searching && view.related > 0) {
    return { text: `${plural(view.matches, 'match', 'matches')} · ${view.related} related`, hint };
  }
  if (!hint) return { text: plural(view.matches, 'item', 'items'), hint };
  return { text: `${view.visibleItemIds.length} of ${view.matches} items`, hint };
}

export function hiddenConnectionsText(count: number): string {
  return count === 1 ? '1 more connection appears when selected' : `${count} more connections appear when selected`;
}

export interface PlacedNode {
  node: MapNode;
  label: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Top-left corners. Columns by depth beside the Workstream node, or dagre's layers without it. */
export function layoutMap(nodes: MapNode[], edges: MapEdge[]): PlacedNode[] {
  const sized = nodes.map((node) => {
    const label = nodeLabel(node);
    return { node, label, width: NODE_WIDTH, height: nodeHeight(label) };
  });
  if (sized.length === 0) return [];
  const project = sized.find((s) => isProject(s.node));
  return project ? columnLayout(sized, project, edges) : layeredLayout(sized, edges);
}

type Sized = { node: MapNode; label: string; width: number; height: number };

function columnLayout(sized: Sized[], project: Sized, edges: MapEdge[]): PlacedNode[] {
  const depth = new Map<string, number>();
  for (const s of sized) if (s !== project) depth.set(s.node.id, 0);
  const links = edges.filter((e) => e.type !== MENTION && depth.has(e.source) && depth.has(e.target));
  for (let pass = 0; pass < 2; pass++) {
    let changed = false;
    for (const edge of links) {
      const wanted = Math.min(depth.get(edge.source)! + 1, MAX_DEPTH);
      if (wanted > depth.get(edge.target)!) {
        depth.set(edge.target, wanted);
        changed = true;
      }
    }
    if (!changed) break;
  }
  const columns: Sized[][] = [];
  for (const s of sized) {
    if (s === project) continue;
    const d = depth.get(s.node.id)!;
    (columns[d] ??= []).push(s);
  }
  const columnHeight = (column: Sized[] | undefined) =>
    column ? column.reduce((sum, s) => sum + s.height, 0) + ROW_GAP * Math.max(0, column.length - 1) : 0;
  const band = Math.max(NODE_BASE_HEIGHT, project.height, ...columns.map(columnHeight));
  const placed = new Map<Sized, PlacedNode>();
  placed.set(project, { ...project, x: MARGIN, y: MARGIN + (band - project.height) / 2 });
  columns.forEach((column, d) => {
    if (!column) return;
    const x = MARGIN + (d + 1) * (NODE_WIDTH + COLUMN_GAP);
    let y = MARGIN + (band - columnHeight(column)) / 2;
    for (const s of column) {
      placed.set(s, { ...s, x, y });
      y += s.height + ROW_GAP;
    }
  });
  return sized.map((s) => placed.get(s)!);
}

function layeredLayout(sized: Sized[], edges: MapEdge[]): PlacedNode[] {
  const { graphlib, layout } = dagre();
  const graph = new graphlib.Graph({ multigraph: true });
  graph.setGraph({ rankdir: 'LR', nodesep: ROW_GAP, ranksep: COLUMN_GAP, marginx: MARGIN, marginy: MARGIN });
  graph.setDefaultEdgeLabel(() => ({}));
  // dagre keys its own records by name: indices keep service ids out of that namespace.
  const names = new Map<string, string>();
  sized.forEach((s, i) => {
    names.set(s.node.id, `n${i}`);
    graph.setNode(`n${i}`, { width: s.width, height: s.height });
  });
  edges.forEach((edge, i) => {
    const from = names.get(edge.source);
    const to = names.get(edge.target);
    if (from && to) graph.setEdge(from, to, {}, `e${i}`);
  });
  layout(graph);
  return sized.map((s, i) => {
    const centre = graph.node(`n${i}`) as { x: number; y: number };
    return { ...s, x: centre.x - s.width / 2, y: centre.y - s.height / 2 };
  });
}

/** The edge's pill: its own cleaned label, else its type's short label (none for a mention). */
export function edgeLabel(edge: MapEdge): string {
  const own = cleanDisplayText(edge.label, '');
  if (own !== '') return own;
  return EDGE_SHORT_LABELS[edge.type] ?? '';
}

export function edgeAccessibleName(edge: MapEdge, source: MapNode | undefined, target: MapNode | undefined): string {
  const from = source ? nodeLabel(source) : 'Map item';
  const to = target ? cleanDisplayText(target.label, 'map item') : 'map item';
  return `${from} ${EDGE_PHRASES[edge.type] ?? 'is related to'} ${to}`;
}
