import '@xyflow/react/dist/style.css';
import './map.css';
import {
  Background,
  BackgroundVariant,
  Controls,
  Handle,
  MarkerType,
  Position,
  ReactFlow,
  type Edge,
  type Node,
  type NodeProps,
} from '@xyflow/react';
import { CircleArrowRight, Layers, Lightbulb, Target, type LucideIcon } from 'lucide-react';
import { memo, useMemo, useState } from 'react';
import { cn } from '../../kit';
import { CopyButton } from '../results/CopyButton';
import type { MindMap, SearchMatch } from '../results/types';
import {
  canvasHeight,
  cardKindLine,
  edgeLook,
  focusPath,
  initialNodeId,
  layoutMindMap,
  mapCopyText,
  nodeDetails,
  nodeLabel,
  usableMap,
} from './layout';

export const MAP_DEFAULTS = {
  title: 'Mind map preview',
  description: 'Read-only graph generated from the analysis structure.',
  graphLabel: 'Mind map graph',
  emptyTitle: 'Mind map not generated',
  emptyDescription: 'Analysis completed, but there is no map to show for this result.',
} as const;

const EDGE_COLOUR = '#14B8A6';

const KIND_ICONS: Record<string, LucideIcon> = {
  root: Target,
  theme: Layers,
  idea: Lightbulb,
  next_step: CircleArrowRight,
};

type CardState = 'path' | 'dimmed' | 'plain';
type MapNodeData = { type: string; kind: string; label: string; selected: boolean; state: CardState };
type MapNode = Node<MapNodeData, 'mind'>;

const MindNode = memo(function MindNode({ data }: NodeProps<MapNode>) {
  return (
    <div
      className={cn(
        'mind-map-node flex h-full w-full flex-col justify-center gap-0.5 overflow-hidden rounded-xl border px-3.5 py-1.5 text-left shadow-sm transition-[opacity,filter]',
        data.type === 'root'
          ? 'border-insight-action bg-insight-action text-white'
          : data.type === 'next_step'
            ? 'border-amber-300 bg-amber-50 text-amber-950'
            : 'border-insight-border bg-card text-primary-text',
        data.state === 'path' && 'mind-map-node-path',
        data.state === 'dimmed' && 'opacity-35 grayscale',
        data.selected && 'ring-3 ring-insight-teal ring-offset-2',
      )}
      data-state={data.state}
      data-selected={data.selected ? 'true' : undefined}
    >
      <Handle type="target" position={Position.Left} className="mind-map-handle" isConnectable={false} />
      <span
        className={cn(
          'text-[0.65rem] font-semibold tracking-wide uppercase',
          data.type === 'root' ? 'text-white/80' : data.type === 'next_step' ? 'text-amber-700' : 'text-insight-text',
        )}
      >
        {data.kind}
      </span>
      <span dir="auto" className="line-clamp-2 text-[0.8rem] leading-tight font-medium">
        {data.label}
      </span>
      <Handle type="source" position={Position.Right} className="mind-map-handle" isConnectable={false} />
    </div>
  );
});

const NODE_TYPES = { mind: MindNode };

export interface MindMapViewProps {
  mindMap: MindMap | null | undefined;
  title?: string;
  description?: string;
  graphLabel?: string;
  emptyTitle?: string;
  emptyDescription?: string;
  match?: SearchMatch | null;
}

/** A Note's map on a canvas beside the details of the selected node; mount it anew per match. */
export function MindMapView({
  mindMap,
  title = MAP_DEFAULTS.title,
  description = MAP_DEFAULTS.description,
  graphLabel = MAP_DEFAULTS.graphLabel,
  emptyTitle = MAP_DEFAULTS.emptyTitle,
  emptyDescription = MAP_DEFAULTS.emptyDescription,
  match,
}: MindMapViewProps) {
  const map = useMemo(() => usableMap(mindMap), [mindMap]);
  const placed = useMemo(() => layoutMindMap(map), [map]);
  // undefined: the initial node; null: the user cleared the selection.
  const [chosen, setChosen] = useState<string | null | undefined>(undefined);
  const initial = useMemo(() => initialNodeId(map.nodes, match), [map, match]);
  const selectedId =
    chosen === undefined || (chosen !== null && !map.nodes.some((n) => n.id === chosen)) ? initial : chosen;
  const path = useMemo(() => focusPath(map.nodes, selectedId), [map, selectedId]);

  const nodes = useMemo<MapNode[]>(
    () =>
      placed.map(({ node, x, y, width, height }) => ({
        id: node.id,
        type: 'mind',
        position: { x, y },
        width,
        height,
        style: { width, height },
        draggable: false,
        connectable: false,
        data: {
          type: node.type,
          kind: cardKindLine(node.type),
          label: nodeLabel(node),
          selected: node.id === selectedId,
          state: path ? (path.has(node.id) ? 'path' : 'dimmed') : 'plain',
        },
      })),
    [placed, selectedId, path],
  );

  const edges = useMemo<Edge[]>(
    () =>
      map.edges.map((edge, i) => {
        const look = edgeLook(edge, path);
        return {
          id: `edge-${i}`,
          source: edge.source,
          target: edge.target,
          type: 'smoothstep',
          label: edge.label || undefined,
          animated: false,
          focusable: false,
          selectable: false,
          markerEnd: { type: MarkerType.ArrowClosed, color: EDGE_COLOUR },
          style: { stroke: EDGE_COLOUR, strokeWidth: look.strokeWidth, opacity: look.opacity },
          labelStyle: { fontSize: 11, fill: '#0F766E', opacity: look.opacity },
          labelBgStyle: { fill: '#FFFFFF', opacity: look.opacity },
        };
      }),
    [map, path],
  );

  const selected = selectedId === null ? undefined : map.nodes.find((n) => n.id === selectedId);
  const empty = map.nodes.length === 0;

  return (
    <div className="@container rounded-lg border border-border bg-card p-4 sm:p-5">
      <div className="mb-4 flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <h2 className="text-lg font-semibold text-primary-text">{title}</h2>
          <p className="mt-1 text-sm text-secondary-text">{description}</p>
          {empty ? <p className="mt-1 text-sm text-muted-text">No map nodes returned.</p> : null}
        </div>
        <CopyButton label={title} text={mapCopyText(map.nodes)} />
      </div>
      {empty ? (
        <div className="flex flex-col items-center justify-center gap-1 rounded-lg border-2 border-dashed border-border px-6 py-12 text-center">
          <p className="font-medium text-primary-text">{emptyTitle}</p>
          <p className="max-w-md text-sm text-secondary-text">{emptyDescription}</p>
        </div>
      ) : (
        <div className="grid gap-4 @2xl:grid-cols-[minmax(0,1fr)_18rem]">
          <div
            role="img"
            aria-label={graphLabel}
            className="mind-map-canvas overflow-hidden rounded-lg border border-border bg-background"
            style={{ height: canvasHeight(map.nodes.length) }}
          >
            <ReactFlow<MapNode, Edge>
              nodes={nodes}
              edges={edges}
              nodeTypes={NODE_TYPES}
              fitView
              fitViewOptions={{ padding: 0.18, minZoom: 0.25, maxZoom: 1.05 }}
              minZoom={0.25}
              maxZoom={1.35}
              zoomOnScroll
              panOnScroll={false}
              preventScrolling
              nodesDraggable={false}
              nodesConnectable={false}
              elementsSelectable
              onNodeClick={(_, node) => setChosen(node.id === selectedId ? null : node.id)}
              proOptions={{ hideAttribution: true }}
            >
              <Background variant={BackgroundVariant.Dots} color="#CCFBF1" gap={24} size={1} />
              <Controls showInteractive={false} />
            </ReactFlow>
          </div>
          <NodeDetailsPanel map={map} selectedId={selected?.id ?? null} />
        </div>
      )}
    </div>
  );
}

function NodeDetailsPanel({ map, selectedId }: { map: MindMap; selectedId: string | null }) {
  const node = selectedId === null ? undefined : map.nodes.find((n) => n.id === selectedId);
  const details = node ? nodeDetails(map.nodes, node) : null;
  const Icon = node ? (KIND_ICONS[node.type] ?? Lightbulb) : null;
  return (
    <section
      role="region"
      aria-label="Mind map node details"
      className="rounded-lg border border-border bg-soft-surface/50 p-4 text-sm"
    >
      {!details || !Icon ? (
        <p className="text-secondary-text">Select a node to inspect its details.</p>
      ) : (
        <div className="flex flex-col gap-3">
          <p className="flex items-center gap-2 text-xs font-semibold tracking-wide text-insight-text uppercase">
            <Icon aria-hidden="true" className="size-4" />
            {details.kind}
          </p>
          <h3 dir="auto" className="text-base font-semibold text-primary-text">
            {details.label}
          </h3>
          {details.detail ? (
            <p dir="auto" className="leading-relaxed text-secondary-text">
              {details.detail}
            </p>
          ) : null}
          <dl className="flex flex-col gap-2 border-t border-border pt-3">
            {details.facts.map((fact) => (
              <div key={fact.term}>
                <dt className="text-xs font-medium text-muted-text">{fact.term}</dt>
                <dd dir="auto" className="text-secondary-text">
                  {fact.value}
                </dd>
              </div>
            ))}
          </dl>
        </div>
      )}
    </section>
  );
}
