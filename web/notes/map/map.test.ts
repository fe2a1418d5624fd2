import { describe, expect, it } from 'vitest';
import type { MindMap, MindMapNode } from '../results/types';
import {
  canvasHeight,
  edgeLook,
  focusPath,
  initialNodeId,
  layoutMindMap,
  mapCopyText,
  nodeDetails,
  usableMap,
} from './layout';

const node = (id: string, type: string, parentId?: string, extra: Partial<MindMapNode> = {}): MindMapNode => ({
  id,
  type,
  label: `Label ${id}`,
  ...(parentId ? { parentId } : {}),
  ...extra,
});

// root → two themes → ideas under the first theme
const MAP: MindMap = {
  nodes: [node('r', 'root'), node('t1', 'theme', 'r'), node('t2', 'theme', 'r'), node('i1', 'idea', 't1'), node('s1', 'next_step', 't2')],
  edges: [
    { source: 'r', target: 't1' },
    { source: 'r', target: 't2' },
    { source: 't1', target: 'i1' },
    { source: 't2', target: 's1', label: 'next' },
  ],
};

describe('map layout', () => {
  it('lays the map out in left-to-right layers with each kind’s size and the top-left corner as position', () => {
    const placed = layoutMindMap(MAP);
    const at = Object.fromEntries(placed.map((p) => [p.node.id, p]));
    expect(at.r).toMatchObject({ width: 240, height: 86 });
    expect(at.t1).toMatchObject({ width: 220, height: 78 });
    // Each layer lies to the right of the one before, 112 px apart at least.
    expect(at.t1!.x).toBeGreaterThanOrEqual(at.r!.x + 240 + 112 - 1);
    expect(at.i1!.x).toBeGreaterThanOrEqual(at.t1!.x + 220 + 112 - 1);
    expect(at.t1!.x).toBe(at.t2!.x);
    // The margin keeps the whole graph 48 px from the origin.
    expect(Math.min(...placed.map((p) => p.x))).toBeGreaterThanOrEqual(48 - 0.5);
    expect(Math.min(...placed.map((p) => p.y))).toBeGreaterThanOrEqual(48 - 0.5);
  });

  it('drops edges that name unknown nodes before the layout, so no phantom node is placed', () => {
    const map: MindMap = {
      nodes: [node('a', 'root'), node('b', 'theme', 'a'), node('b', 'idea')],
      edges: [
        { source: 'a', target: 'b' },
        { source: 'a', target: 'ghost' },
        { source: 'ghost', target: 'b' },
      ],
    };
    expect(usableMap(map).edges).toEqual([{ source: 'a', target: 'b' }]);
    expect(usableMap(map).nodes.map((n) => n.type)).toEqual(['root', 'theme']);
    expect(layoutMindMap(map).map((p) => p.node.id)).toEqual(['a', 'b']);
    expect(layoutMindMap({ nodes: [], edges: [{ source: 'x', target: 'y' }] })).toEqual([]);
  });

  it.each([
    [9, '34rem'],
    [10, '44rem'],
    [14, '44rem'],
    [15, '56rem'],
  ])('a map of %i nodes is %s high', (count, height) => {
    expect(canvasHeight(count)).toBe(height);
  });
});

describe('selection and focus', () => {
  it('starts on the node holding a map hit, else the root, else the first node', () => {
    const hit = { section: 'map', text: 'Label i1', excerpt: '', ranges: [], fingerprint: 'f' };
    expect(initialNodeId(MAP.nodes, hit)).toBe('i1');
    expect(initialNodeId(MAP.nodes, { ...hit, section: 'summary' })).toBe('r');
    expect(initialNodeId(MAP.nodes, { ...hit, text: 'nowhere' })).toBe('r');
    expect(initialNodeId([node('x', 'idea'), node('y', 'theme')], null)).toBe('x');
    expect(initialNodeId([], null)).toBeNull();
  });

  it.each<[string | null, string[] | null]>([
    ['r', null],
    ['t1', ['t1', 'r']],
    ['i1', ['i1', 't1', 'r']],
    [null, null],
    ['missing', null],
  ])('selecting %s focuses %j', (selected, path) => {
    const focus = focusPath(MAP.nodes, selected);
    expect(focus ? [...focus] : null).toEqual(path);
  });

  it('stops at a repeated ancestor and needs more than the node itself', () => {
    const loop = [node('a', 'theme', 'b'), node('b', 'theme', 'a')];
    expect([...focusPath(loop, 'a')!]).toEqual(['a', 'b']);
    expect(focusPath([node('lone', 'idea')], 'lone')).toBeNull();
  });

  it('draws path edges thick and fades the others; without focus a step edge is a little wider', () => {
    const path = focusPath(MAP.nodes, 't1');
    expect(edgeLook(MAP.edges[0]!, path)).toEqual({ strokeWidth: 4, opacity: 1 });
    expect(edgeLook(MAP.edges[1]!, path).opacity).toBe(0.22);
    expect(edgeLook(MAP.edges[3]!, null)).toEqual({ strokeWidth: 2.5, opacity: 1 });
    expect(edgeLook(MAP.edges[0]!, null)).toEqual({ strokeWidth: 2, opacity: 1 });
  });
});

describe('details and copy', () => {
  it('names at most four children and counts the rest', () => {
    const children = Array.from({ length: 6 }, (_, i) => node(`c${i}`, 'idea', 'r'));
    const details = nodeDetails([node('r', 'root'), ...children], node('r', 'root'));
    expect(details.facts).toEqual([
      { term: 'Relationship', value: 'Central node with 6 connected items.' },
      { term: 'Connected items', value: 'Label c0, Label c1, Label c2, Label c3, +2 more' },
    ]);
  });

  it('tells the relationship, the source time and the references; a detail equal to the label is left out', () => {
    const nodes = [node('r', 'root'), node('t', 'theme', 'r', { detail: ' label T ', timestampRef: '03:12', artifactRefs: ['Slide 4', 'Doc'] })];
    const details = nodeDetails(nodes, nodes[1]!);
    expect(details.kind).toBe('Theme');
    expect(details.detail).toBeNull();
    expect(details.facts).toEqual([
      { term: 'Relationship', value: 'Part of Label r.' },
      { term: 'Source time', value: '03:12' },
      { term: 'References', value: 'Slide 4, Doc' },
    ]);
    expect(nodeDetails([node('x', 'idea', 'gone')], node('x', 'idea', 'gone')).facts[0]!.value).toBe('Part of the selected topic.');
    expect(nodeDetails([node('one', 'root'), node('c', 'idea', 'one')], node('one', 'root')).facts[0]!.value).toBe(
      'Central node with 1 connected item.',
    );
    expect(nodeDetails([node('solo', 'root')], node('solo', 'root')).facts).toEqual([
      { term: 'Relationship', value: 'Central node for this map.' },
    ]);
  });

  it('copies one line per node, with the cleaned detail when there is one', () => {
    expect(mapCopyText([node('r', 'root', undefined, { label: '**Plan**' }), node('t', 'theme', 'r', { detail: 'Why  it matters' })])).toBe(
      '## Mind map\n\n- **root** — Plan\n- **theme** — Label t — Why it matters',
    );
  });
});
