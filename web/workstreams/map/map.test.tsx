// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MemoryGraph } from '../types';
import { KnowledgeMap } from './KnowledgeMap';
import { MapErrorBoundary } from './MapErrorBoundary';
import { hiddenConnectionsText, layoutMap, mapView, nodeHeight, summaryLine, usableGraph, type MapFilters } from './layout';
import { citedPassage, mapPassages } from './MapDetails';

const ALL: MapFilters = { search: '', type: 'all', status: 'all' };

function decisions(n: number, extra: Partial<MemoryGraph> = {}): MemoryGraph {
  return {
    nodes: [
      { id: 'project', type: 'project', label: 'Launch' },
      ...Array.from({ length: n }, (_, i) => ({ id: `d${i}`, type: 'decision', label: `Decision ${i}`, status: 'active' })),
      ...(extra.nodes ?? []),
    ],
    edges: extra.edges ?? [],
  };
}

describe('what the map shows', () => {
  it('shows 8 of 30 decisions with the hint to select one', () => {
    const view = mapView(usableGraph(decisions(30)), ALL, null);
    expect(view.visibleItemIds).toHaveLength(8);
    expect(view.nodes.map((n) => n.id)).toContain('project');
    expect(summaryLine(view, false)).toEqual({ text: '8 of 30 items', hint: true });
  });

  it('brings in all neighbours of a selected item, dims the rest, and counts its connections', () => {
    const edges = Array.from({ length: 12 }, (_, i) => ({ id: `e${i}`, source: 'd0', target: `d${10 + i}`, type: 'supports' }));
    edges.push({ id: 'm', source: 'd0', target: 'd29', type: 'mentioned_in' });
    const graph = usableGraph(decisions(30, { edges }));
    const view = mapView(graph, ALL, 'd0');
    expect(view.nodes).toHaveLength(1 + 8 + 12);
    expect(view.nodes.some((n) => n.id === 'd29')).toBe(false);
    expect(summaryLine(view, false).text).toBe('12 direct connections · 30 total');
    expect(view.highlighted!.has('d5')).toBe(false);
    expect(view.highlighted!.has('d15')).toBe(true);
  });

  it('fills a short search with connected items and counts matches and related', () => {
    const nodes = [
      { id: 'm1', type: 'risk', label: 'Budget overrun' },
      { id: 'm2', type: 'risk', label: 'budget  freeze' },
      { id: 'm3', type: 'task', label: 'Review **budget**' },
    ];
    const edges = [
      ...Array.from({ length: 6 }, (_, i) => ({ id: `r${i}`, source: 'm1', target: `d${i}`, type: 'related_to' })),
      { id: 'men', source: 'm2', target: 'd20', type: 'mentioned_in' },
    ];
    const view = mapView(usableGraph(decisions(30, { nodes, edges })), { ...ALL, search: ' BUDGET ' }, null);
    expect(view.matches).toBe(3);
    expect(view.related).toBe(5);
    expect(view.visibleItemIds).not.toContain('d20');
    expect(summaryLine(view, true).text).toBe('3 matches · 5 related');
  });

  it('counts neighbours that are off the map for the badge', () => {
    const graph = usableGraph(decisions(10, { edges: [{ id: 'a', source: 'd0', target: 'd9', type: 'owns' }] }));
    const view = mapView(graph, ALL, null);
    expect(view.hidden.get('d0')).toBe(1);
    expect(hiddenConnectionsText(1)).toBe('1 more connection appears when selected');
    expect(hiddenConnectionsText(3)).toBe('3 more connections appear when selected');
  });
});

describe('layout', () => {
  it.each([
    [1, 78],
    [40, 78],
    [41, 98],
    [60, 98],
    [61, 118],
  ])('a %i-character label makes the node %i px tall', (length, height) => {
    expect(nodeHeight('x'.repeat(length))).toBe(height);
  });

  it('puts the Workstream node first and columns by depth, centred in the band', () => {
    const graph = usableGraph({
      nodes: [
        { id: 'p', type: 'project', label: 'W' },
        { id: 'a', type: 'task', label: 'A' },
        { id: 'b', type: 'task', label: 'B' },
        { id: 'c', type: 'task', label: 'C' },
        { id: 'd', type: 'task', label: 'D' },
      ],
      edges: [
        { id: '1', source: 'a', target: 'b', type: 'depends_on' },
        { id: '2', source: 'b', target: 'c', type: 'depends_on' },
        { id: '3', source: 'c', target: 'd', type: 'depends_on' },
        { id: '4', source: 'a', target: 'd', type: 'mentioned_in' },
      ],
    });
    const placed = Object.fromEntries(layoutMap(graph.nodes, graph.edges).map((p) => [p.node.id, p]));
    // The tallest column (c and d) sets the band; the rest are centred in it.
    expect(placed.p).toMatchObject({ x: 36, y: 36 + (190 - 78) / 2 });
    expect(placed.a!.y).toBe(36 + (190 - 78) / 2);
    expect(placed.a!.x).toBe(36 + 304);
    expect(placed.b!.x).toBe(36 + 2 * 304);
    // Depth stops at 2 and two passes settle it.
    expect(placed.c!.x).toBe(36 + 3 * 304);
    expect(placed.d!.x).toBe(36 + 3 * 304);
    expect(placed.d!.y - placed.c!.y).toBe(78 + 34);
  });

  it('falls back to layered layout without a Workstream node', () => {
    const graph = usableGraph({
      nodes: [
        { id: 'a', type: 'task', label: 'A' },
        { id: 'b', type: 'task', label: 'B' },
      ],
      edges: [{ id: '1', source: 'a', target: 'b', type: 'depends_on' }],
    });
    const placed = layoutMap(graph.nodes, graph.edges);
    expect(placed[1]!.x).toBeGreaterThan(placed[0]!.x + 216);
    expect(placed.every((p) => Number.isFinite(p.x) && Number.isFinite(p.y))).toBe(true);
  });
});

describe('malformed graphs', () => {
  const malformed = {
    nodes: [
      { id: 'p', type: 'project', label: 'W' },
      { id: 'a', type: 'galaxy', label: 'Unknown kind' },
      { id: 'a', type: 'task', label: 'Duplicate id' },
      { id: '', type: 'task', label: 'No id' },
      null,
      { id: 'b', type: 42, label: null },
    ],
    edges: [
      { id: 'loop', source: 'a', target: 'a', type: 'supports' },
      { id: 'ghost', source: 'a', target: 'missing', type: 'supports' },
      { id: 'ok', source: 'a', target: 'b', type: 'wat' },
      { id: 'ok', source: 'p', target: 'b', type: 'owns' },
      null,
    ],
  } as unknown as MemoryGraph;

  it('keeps unknown kinds as plain items and drops self-loops, stray ends and repeats before layout', () => {
    const graph = usableGraph(malformed);
    expect(graph.nodes.map((n) => [n.id, n.type])).toEqual([
      ['p', 'project'],
      ['a', 'galaxy'],
      ['b', ''],
    ]);
    expect(graph.edges.map((e) => e.source + e.target)).toEqual(['ab', 'pb']);
    expect(new Set(graph.edges.map((e) => e.id)).size).toBe(2);
    expect(layoutMap(graph.nodes, graph.edges)).toHaveLength(3);
  });

  it('draws such a graph without failing, with the unknown kind as an item', () => {
    render(<KnowledgeMap {...mapProps(malformed)} />);
    expect(screen.getByRole('button', { name: 'Open Unknown kind' }).textContent).toContain('Item');
    expect(screen.getByRole('button', { name: 'Open Map item' })).toBeTruthy();
  });

  it('shows the empty state for a graph with no nodes', () => {
    render(<KnowledgeMap {...mapProps({ nodes: [], edges: [{ id: 'x', source: 'a', target: 'b', type: 'owns' }] })} />);
    expect(screen.getByText('Refresh this workstream to update its map.')).toBeTruthy();
  });

  it('keeps a drawing failure inside the map', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const Broken = () => {
      throw new Error('boom');
    };
    render(
      <div>
        <p>Page stays</p>
        <MapErrorBoundary resetKey={1}>
          <Broken />
        </MapErrorBoundary>
      </div>,
    );
    expect(screen.getByText('Page stays')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toContain('Map not available');
  });
});

describe('details passages', () => {
  const note = { title: 'Planning call', mode: 'meeting', createdAt: '2026-03-01T10:00:00Z' };
  it('lists each distinct passage once and finds the one a citation refers to', () => {
    const passages = mapPassages([
      { sourceKind: 'note', note, file: null, sourceLabel: 'Planning call - Action item 2', sourceText: 'Ship  it Friday.' },
      { sourceKind: 'note', note, file: null, sourceLabel: 'Planning call - Action item 2', sourceText: 'Ship  it Friday.' },
      { sourceKind: 'user_task', note: null, file: null, sourceLabel: '', sourceText: 'Call Ana' },
    ]);
    expect(passages).toHaveLength(2);
    expect(passages[0]).toMatchObject({ title: 'Planning call', meta: expect.stringContaining('Meeting · ') });
    expect(passages[1]).toMatchObject({ title: 'Workstream task', label: 'Added here' });
    expect(citedPassage(passages, { id: 'c', kind: 'meeting', note: { title: 'Planning call' }, excerpt: 'ship it' })).toBe(0);
    expect(citedPassage(passages, { id: 'c', kind: 'file', file: { title: 'Planning call' }, excerpt: 'ship it' })).toBe(-1);
  });
});

beforeEach(() => {
  class Observer {
    observe() {}
    unobserve() {}
    disconnect() {}
  }
  vi.stubGlobal('ResizeObserver', Observer);
});
afterEach(() => cleanup());

function mapProps(graph: MemoryGraph) {
  return {
    graph,
    selectedNodeId: null,
    evidence: [],
    isEvidenceLoading: false,
    evidenceError: null,
    explanation: null,
    isExplanationLoading: false,
    explanationError: null,
    onSelectNode: () => {},
  };
}
