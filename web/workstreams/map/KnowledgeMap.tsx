import '@xyflow/react/dist/style.css';
import './map.css';
import {
  Background,
  BackgroundVariant,
  BaseEdge,
  Controls,
  EdgeLabelRenderer,
  Handle,
  MarkerType,
  Position,
  ReactFlow,
  getSmoothStepPath,
  type Edge,
  type EdgeProps,
  type Node,
  type NodeProps,
} from '@xyflow/react';
import {
  ArrowLeft,
  CircleDot,
  CircleQuestionMark,
  FolderKanban,
  Gavel,
  Handshake,
  ListTodo,
  OctagonAlert,
  Tag,
  TriangleAlert,
  UserRound,
  type LucideIcon,
} from 'lucide-react';
import { memo, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { Button, Select, cn } from '../../kit';
import type { Evidence, Explanation, MemoryGraph } from '../types';
import {
  STATUS_FILTERS,
  TYPE_FILTERS,
  edgeAccessibleName,
  edgeLabel,
  hiddenConnectionsText,
  isProject,
  kindLabel,
  layoutMap,
  mapView,
  neighbourIndex,
  summaryLine,
  usableGraph,
  type MapEdge,
  type MapNode,
} from './layout';
import { MapDetails } from './MapDetails';
import { MapErrorBoundary } from './MapErrorBoundary';

export const KIND_ICONS: Record<string, LucideIcon> = {
  project: FolderKanban,
  decision: Gavel,
  task: ListTodo,
  blocker: OctagonAlert,
  owner: UserRound,
  topic: Tag,
  open_question: CircleQuestionMark,
  commitment: Handshake,
  risk: TriangleAlert,
};

const SELECTED_EDGE = '#0F766E';
const MENTION_EDGE = '#CBD5E1';
const PLAIN_EDGE = '#94A3B8';
const CANVAS_HEIGHT = 560;

export interface KnowledgeMapProps {
  graph: MemoryGraph | null | undefined;
  selectedNodeId: string | null;
  evidence: Evidence[] | null | undefined;
  isEvidenceLoading: boolean;
  evidenceError: unknown;
  explanation: Explanation | null | undefined;
  isExplanationLoading: boolean;
  explanationError: unknown;
  onRefreshExplanation?: () => void;
  refreshingExplanation?: boolean;
  /** Given the chosen node; the Workstream node (or null when the graph has none) means no item. */
  onSelectNode: (node: MapNode | null) => void;
}

type NodeData = {
  kind: string;
  type: string;
  label: string;
  project: boolean;
  selected: boolean;
  dimmed: boolean;
  hidden: number;
  onOpen: () => void;
};
type MemoryNode = Node<NodeData, 'memoryMapNode'>;
type EdgeData = { label: string; colour: string; width: number; opacity: number; mention: boolean };
type MemoryEdge = Edge<EdgeData, 'memoryMapEdge'>;

const MemoryMapNode = memo(function MemoryMapNode({ data }: NodeProps<MemoryNode>) {
  const Icon = KIND_ICONS[data.type];
  return (
    <>
      <Handle type="target" position={Position.Left} className="memory-map-handle" isConnectable={false} />
      <button
        type="button"
        aria-label={`Open ${data.label}`}
        aria-pressed={data.selected}
        onClick={(event) => {
          event.stopPropagation();
          data.onOpen();
        }}
        className={cn(
          'memory-map-node relative flex h-full w-full flex-col items-start justify-center gap-0.5 rounded-xl border px-3.5 py-2 text-left shadow-sm transition-[opacity,filter] focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-insight-teal',
          data.project ? 'border-insight-action bg-insight-action text-white' : 'border-border bg-card text-primary-text hover:border-insight-action',
          data.dimmed && 'opacity-35 grayscale',
          data.selected && 'ring-3 ring-insight-teal ring-offset-2',
        )}
        data-selected={data.selected ? 'true' : undefined}
        data-dimmed={data.dimmed ? 'true' : undefined}
      >
        <span
          className={cn(
            'flex items-center gap-1.5 text-[0.65rem] leading-4 font-semibold tracking-wide uppercase',
            data.project ? 'text-white/85' : 'text-insight-text',
          )}
        >
          {Icon ? <Icon aria-hidden="true" className="size-3.5" /> : <CircleDot aria-hidden="true" className="size-3.5" />}
          {data.kind}
        </span>
        <span dir="auto" className="text-sm leading-5 font-medium [overflow-wrap:anywhere]">
          {data.label}
        </span>
        {data.hidden > 0 ? (
          <span
            title={hiddenConnectionsText(data.hidden)}
            className={cn(
              'absolute -top-2.5 -right-2.5 rounded-full border px-1.5 text-[0.7rem] leading-5 font-semibold shadow-sm',
              data.project ? 'border-white bg-card text-insight-action' : 'border-insight-border bg-soft-teal text-insight-strong',
            )}
          >
            <span aria-hidden="true">+{data.hidden}</span>
            <span className="sr-only">{hiddenConnectionsText(data.hidden)}</span>
          </span>
        ) : null}
      </button>
      <Handle type="source" position={Position.Right} className="memory-map-handle" isConnectable={false} />
    </>
  );
});

function MemoryMapEdge({ id, sourceX, sourceY, targetX, targetY, data, markerEnd }: EdgeProps<MemoryEdge>) {
  const [path, labelX, labelY] = getSmoothStepPath({
    sourceX,
    sourceY,
    sourcePosition: Position.Right,
    targetX,
    targetY,
    targetPosition: Position.Left,
    borderRadius: 12,
  });
  const colour = data?.colour ?? PLAIN_EDGE;
  return (
    <>
      <BaseEdge
        id={id}
        path={path}
        markerEnd={markerEnd}
        style={{ stroke: colour, strokeWidth: data?.width ?? 1.5, opacity: data?.opacity ?? 1 }}
      />
      {data?.label ? (
        <EdgeLabelRenderer>
          <span
            className="memory-map-edge-label pointer-events-none absolute rounded-full border bg-card px-2 py-0.5 text-[0.65rem] font-medium"
            style={{
              transform: `translate(-50%, -50%) translate(${labelX}px, ${labelY}px)`,
              borderColor: colour,
              color: colour === PLAIN_EDGE ? '#475569' : colour,
              opacity: data.opacity,
            }}
          >
            {data.label}
          </span>
        </EdgeLabelRenderer>
      ) : null}
    </>
  );
}

const NODE_TYPES = { memoryMapNode: MemoryMapNode };
const EDGE_TYPES = { memoryMapEdge: MemoryMapEdge };

/** The map on its own error boundary: a graph that cannot be drawn fails the map, not the page. */
export function KnowledgeMap(props: KnowledgeMapProps) {
  return (
    <MapErrorBoundary resetKey={props.graph}>
      <KnowledgeMapContent {...props} />
    </MapErrorBoundary>
  );
}

function useMeasuredWidth(): [RefObject<HTMLDivElement | null>, number] {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => setWidth(Math.round(element.getBoundingClientRect().width));
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

function KnowledgeMapContent({
  graph: rawGraph,
  selectedNodeId,
  evidence,
  isEvidenceLoading,
  evidenceError,
  explanation,
  isExplanationLoading,
  explanationError,
  onRefreshExplanation,
  refreshingExplanation = false,
  onSelectNode,
}: KnowledgeMapProps) {
  const graph = useMemo(() => usableGraph(rawGraph), [rawGraph]);
  const neighbours = useMemo(() => neighbourIndex(graph), [graph]);
  const [search, setSearch] = useState('');
  const [type, setType] = useState('all');
  const [status, setStatus] = useState('all');
  const view = useMemo(
    () => mapView(graph, { search, type, status }, selectedNodeId, neighbours),
    [graph, search, type, status, selectedNodeId, neighbours],
  );
  const placed = useMemo(() => layoutMap(view.nodes, view.edges), [view.nodes, view.edges]);
  const [canvas, canvasWidth] = useMeasuredWidth();

  const selectWorkstream = () => onSelectNode(view.projectNode);
  const choose = (node: MapNode) => {
    if (view.selected && node.id === view.selected.id) selectWorkstream();
    else if (isProject(node)) onSelectNode(node);
    else onSelectNode(node);
  };
  // Changing what the map shows starts again from the overview.
  const changeFilter = (apply: () => void) => {
    if (view.selected) selectWorkstream();
    apply();
  };

  const selectedId = view.selected?.id ?? null;
  const nodes = useMemo<MemoryNode[]>(
    () =>
      placed.map(({ node, label, x, y, width, height }) => ({
        id: node.id,
        type: 'memoryMapNode',
        position: { x, y },
        width,
        height,
        style: { width, height },
        draggable: false,
        connectable: false,
        selectable: false,
        focusable: false,
        data: {
          kind: kindLabel(node.type),
          type: node.type,
          label,
          project: isProject(node),
          selected: node.id === selectedId,
          dimmed: view.highlighted !== null && !view.highlighted.has(node.id),
          hidden: view.hidden.get(node.id) ?? 0,
          onOpen: () => choose(node),
        },
      })),
    // choose() reads the current view, which these already follow.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [placed, selectedId, view],
  );
  const byId = useMemo(() => new Map(graph.nodes.map((n) => [n.id, n])), [graph]);
  const edges = useMemo<MemoryEdge[]>(
    () =>
      view.edges.map((edge: MapEdge) => {
        const touching = selectedId !== null && (edge.source === selectedId || edge.target === selectedId);
        const mention = edge.type === 'mentioned_in';
        const colour = touching ? SELECTED_EDGE : mention && selectedId === null ? MENTION_EDGE : PLAIN_EDGE;
        return {
          id: edge.id,
          source: edge.source,
          target: edge.target,
          type: 'memoryMapEdge',
          selectable: false,
          focusable: false,
          ariaLabel: edgeAccessibleName(edge, byId.get(edge.source), byId.get(edge.target)),
          markerEnd: mention ? undefined : { type: MarkerType.ArrowClosed, color: colour },
          data: {
            label: edgeLabel(edge),
            colour,
            width: touching ? 4 : 1.5,
            opacity: selectedId !== null && !touching ? 0.22 : 1,
            mention,
          },
        };
      }),
    [view.edges, selectedId, byId],
  );

  const flowKey = useMemo(
    () => `${view.nodes.map((n) => n.id).join('|')}#${view.edges.map((e) => e.id).join('|')}#${canvasWidth}`,
    [view.nodes, view.edges, canvasWidth],
  );

  if (graph.nodes.length === 0) {
    return (
      <section aria-labelledby="knowledge-map-heading" className="rounded-lg border border-border bg-card p-5">
        <h2 id="knowledge-map-heading" className="text-lg font-semibold text-primary-text">
          Map
        </h2>
        <p className="mt-1 text-sm text-secondary-text">Refresh this workstream to update its map.</p>
      </section>
    );
  }

  const summary = summaryLine(view, search.trim() !== '');
  const detailsNode = view.selected ?? view.projectNode ?? view.nodes[0] ?? null;
  const measured = canvasWidth > 0 && nodes.length > 0;

  return (
    <section aria-label="Knowledge map" className="@container flex flex-col gap-3">
      <div className="flex flex-wrap items-center gap-2">
        <label className="min-w-48 flex-1 sm:max-w-72">
          <span className="sr-only">Search map</span>
          <input
            type="search"
            aria-label="Search map"
            placeholder="Search map"
            value={search}
            onChange={(event) => {
              const value = event.target.value;
              changeFilter(() => setSearch(value));
            }}
            className="h-11 w-full rounded-md border border-border bg-card px-3 text-sm text-primary-text placeholder:text-muted-text focus-visible:outline-2 focus-visible:outline-insight-teal sm:h-10"
          />
        </label>
        <Select
          label="Item type"
          labelVisible={false}
          value={type}
          options={TYPE_FILTERS}
          onChange={(value) => changeFilter(() => setType(value))}
          className="w-40"
        />
        <Select
          label="Item status"
          labelVisible={false}
          value={status}
          options={STATUS_FILTERS}
          onChange={(value) => changeFilter(() => setStatus(value))}
          className="w-40"
        />
        <div className="ml-auto flex flex-col items-end text-right">
          <p className="text-sm font-medium text-secondary-text" aria-live="polite" data-testid="map-summary">
            {summary.text}
          </p>
          {summary.hint && !view.selected ? <p className="text-xs text-muted-text">Select an item to see all of its connections.</p> : null}
        </div>
      </div>
      {view.selected ? (
        <div>
          <Button variant="ghost" size="sm" onClick={selectWorkstream}>
            <ArrowLeft aria-hidden="true" className="size-4" />
            Back to overview
          </Button>
        </div>
      ) : null}
      <div className="grid gap-4 @4xl:grid-cols-[minmax(0,1fr)_20rem]">
        <div
          ref={canvas}
          className="memory-map-canvas overflow-hidden rounded-lg border border-border"
          style={{ height: CANVAS_HEIGHT, background: '#F8FAFC' }}
        >
          <ReactFlow<MemoryNode, MemoryEdge>
            key={flowKey}
            nodes={nodes}
            edges={edges}
            nodeTypes={NODE_TYPES}
            edgeTypes={EDGE_TYPES}
            fitView={measured}
            fitViewOptions={{ padding: 0.18, minZoom: 0.85, maxZoom: 1 }}
            defaultViewport={{ x: 0, y: 0, zoom: 1 }}
            minZoom={0.25}
            maxZoom={1.25}
            zoomOnScroll
            panOnScroll={false}
            preventScrolling
            nodesDraggable={false}
            nodesConnectable={false}
            nodesFocusable={false}
            edgesFocusable={false}
            elementsSelectable={false}
            // A click handler is what lets the canvas pass pointer events on to the nodes' buttons.
            onNodeClick={(_, node) => node.data.onOpen()}
            proOptions={{ hideAttribution: true }}
          >
            <Background variant={BackgroundVariant.Dots} color="#94A3B8" bgColor="#F8FAFC" gap={24} size={2} />
            <Controls showInteractive={false} />
          </ReactFlow>
        </div>
        {detailsNode ? (
          <MapDetails
            node={detailsNode}
            connectedItems={graph.edges.filter((e) => e.source === detailsNode.id || e.target === detailsNode.id).length}
            evidence={evidence}
            isEvidenceLoading={isEvidenceLoading}
            evidenceError={evidenceError}
            explanation={explanation}
            isExplanationLoading={isExplanationLoading}
            explanationError={explanationError}
            onRefreshExplanation={onRefreshExplanation}
            refreshingExplanation={refreshingExplanation}
          />
        ) : null}
      </div>
    </section>
  );
}

