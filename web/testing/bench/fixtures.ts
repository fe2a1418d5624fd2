// Generated content for the rendering cases: large, but shaped like what the
// service writes.
import type { AnswerCitation, AnswerSegment } from '../../assistant/markdown';
import type { InteractiveContent, VisualItem } from '../../visuals';

const FORMULAS = [
  '$E = mc^2$',
  '$\\frac{a+b}{2} \\ge \\sqrt{ab}$',
  '$\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}$',
  '$x_{t+1} = x_t - \\eta \\nabla f(x_t)$',
  '\\(p(y \\mid x) = \\frac{p(x \\mid y)\\,p(y)}{p(x)}\\)',
];
const DISPLAY = [
  '$$\n\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}\n$$',
  '\\[\n\\mathbf{A}\\mathbf{x} = \\lambda \\mathbf{x}\n\\]',
];
const SENTENCE =
  'The team agreed that the rollout should wait for the second review, since the load test showed a regression in the p95 latency of the upload path and nobody owned the fix yet';

function paragraph(seed: number, formula?: string): string {
  const words = SENTENCE.split(' ');
  const parts: string[] = [];
  for (let i = 0; i < 4; i += 1) {
    const start = (seed * 7 + i * 3) % words.length;
    parts.push([...words.slice(start), ...words.slice(0, start)].join(' ') + '.');
  }
  if (formula) parts.splice(2, 0, `In short ${formula} holds for this case, and **costs of $12 and $30** stay as they are.`);
  return parts.join(' ');
}

function table(seed: number): string {
  const head = '| Metric | Before | After | Owner | Note |\n|---|---:|---:|---|---|';
  const rows = Array.from(
    { length: 12 },
    (_, r) => `| Metric ${seed}.${r} | ${(r * 13 + seed) % 97} ms | ${(r * 7 + seed) % 89} ms | Team ${r % 4} | ${r % 3 === 0 ? '$\\Delta = ' + r + '$' : 'steady'} |`,
  );
  return [head, ...rows].join('\n');
}

// About 100 KB of Markdown with 60 formulas and 8 tables, in 8 segments that
// together cite 40 sources.
export function largeAnswer(): { answer: string; segments: AnswerSegment[]; citations: AnswerCitation[] } {
  const citations: AnswerCitation[] = Array.from({ length: 40 }, (_, i) => ({
    id: `c${i + 1}`,
    sourceTitle: `Weekly sync ${i + 1}`,
    excerpt: `Title: Weekly sync ${i + 1}\n## Discussion\nWe **agreed** to ship the change after review - keep the flag off - notify support. ${SENTENCE}.`,
    noteTitle: `Planning notes ${(i % 6) + 1}`,
    noteId: `job-${i % 6}`,
    noteMeta: 'Meeting',
    sourceTypeLabel: i % 5 === 0 ? 'Document' : 'Recording',
  }));
  const segments: AnswerSegment[] = [];
  let formulas = 0;
  for (let s = 0; s < 8; s += 1) {
    const blocks: string[] = [`## Part ${s + 1}: findings`];
    let p = 0;
    while (blocks.join('\n\n').length < 12_300) {
      let formula: string | undefined;
      if (formulas < 60 && p % 2 === 0) {
        formula = formulas % 6 === 5 ? undefined : FORMULAS[formulas % FORMULAS.length];
        if (formula === undefined) blocks.push(DISPLAY[formulas % DISPLAY.length]);
        formulas += 1;
      }
      blocks.push(paragraph(s * 31 + p, formula));
      if (p === 3) blocks.push(table(s));
      if (p === 5) blocks.push(`- ${SENTENCE}\n- ${SENTENCE.slice(0, 60)}\n- follow up with [the runbook](https://example.com/runbook)`);
      p += 1;
    }
    segments.push({ markdown: blocks.join('\n\n'), citationIds: citations.slice(s * 5, s * 5 + 5).map((c) => c.id) });
  }
  return { answer: segments.map((segment) => segment.markdown).join('\n\n'), segments, citations };
}

const ICONS = ['server', 'browser', 'lock', 'link', 'calendar', 'people', 'idea', 'check', 'question', 'book', 'chart', 'other'];

function items(count: number, extra: (i: number) => Partial<VisualItem> = () => ({})): VisualItem[] {
  return Array.from({ length: count }, (_, i) => ({
    label: `Step ${i + 1}: ${['Collect', 'Review', 'Decide', 'Ship'][i % 4]} the ${['plan', 'budget', 'draft', 'release'][i % 4]}`,
    markdown: `${SENTENCE.slice(0, 90 + (i % 5) * 12)}. Watch **${i % 3 === 0 ? 'the owner' : 'the date'}** and $t_${i} < 5$.`,
    detail: i % 2 === 0 ? `More about step ${i + 1}: ${SENTENCE}.` : undefined,
    icon: ICONS[i % ICONS.length],
    emphasis: i % 5 === 1 ? 'caution' : i % 5 === 3 ? 'highlight' : undefined,
    ...extra(i),
  }));
}

export const LARGE = { tableRows: 200, tableColumns: 6, mapNodes: 40, mapLinks: 60, items: 24, questions: 20, canvasChars: 40_000 };

export function largeVisuals(): Record<string, InteractiveContent> {
  const columns = ['Item', 'Owner', 'Due', 'Cost', 'Status', 'Notes'];
  const rows = Array.from({ length: LARGE.tableRows }, (_, r) => ({
    cells: [
      { markdown: `Item ${r + 1}` , sortValue: `Item ${r + 1}` },
      { markdown: `Team ${r % 7}` },
      { markdown: `2026-${String((r % 12) + 1).padStart(2, '0')}-10` },
      { markdown: `${(r * 37) % 1000} €`, sortValue: (r * 37) % 1000 },
      { markdown: r % 3 === 0 ? '**Blocked**' : 'On track' },
      { markdown: SENTENCE.slice(0, 40 + (r % 30)) },
    ],
    detail: r % 4 === 0 ? `Details of item ${r + 1}: ${SENTENCE}.` : undefined,
  }));
  const nodes = Array.from({ length: LARGE.mapNodes }, (_, i) => ({
    id: `n${i}`,
    label: `Concept ${i + 1} ${['gradient', 'loss', 'model', 'batch'][i % 4]}`,
    markdown: `${SENTENCE.slice(0, 80)}. $\\theta_${i}$ matters here.`,
  }));
  const links = Array.from({ length: LARGE.mapLinks }, (_, i) => ({
    from: `n${i % LARGE.mapNodes}`,
    to: `n${(i * 7 + 3) % LARGE.mapNodes}`,
    label: i % 4 === 0 ? 'depends on a much longer relation label than fits' : ['feeds', 'limits', 'explains'][i % 3],
  })).filter((link) => link.from !== link.to);
  const block = `<div class="card"><h2>Section</h2><p>${SENTENCE}.</p><button onclick="this.nextElementSibling.hidden=!this.nextElementSibling.hidden">Toggle</button><p hidden>${SENTENCE}</p></div>`;
  let html = '<style>.card{border:1px solid var(--border);border-radius:var(--radius);padding:12px;margin:8px 0;background:var(--paper)}</style>';
  while (html.length < LARGE.canvasChars - block.length) html += block;
  return {
    table: { layout: 'table', title: 'Release items', columns, rows },
    'concept-map': { layout: 'concept-map', title: 'Training concepts', nodes, links },
    checklist: { layout: 'checklist', title: 'Launch checklist', items: items(LARGE.items) },
    practice: {
      layout: 'practice',
      title: 'Practice quiz',
      items: items(LARGE.questions, (i) => ({ choices: ['Alpha', 'Beta', 'Gamma', 'Delta'], answerIndex: i % 4 })),
    },
    tabs: { layout: 'tabs', title: 'Options', items: items(LARGE.items) },
    accordion: { layout: 'accordion', title: 'Questions', items: items(LARGE.items) },
    comparison: {
      layout: 'comparison',
      title: 'Approaches',
      items: items(LARGE.items, (i) => ({ markdown: `> Quote ${i + 1}: ${SENTENCE}.\n\n${SENTENCE}.` })),
    },
    chart: { layout: 'chart', title: 'Hours by team', items: items(LARGE.items, (i) => ({ value: (i * 17) % 50 })) },
    flow: { layout: 'flow', title: 'Request flow', items: items(LARGE.items) },
    sequence: { layout: 'steps', title: 'Onboarding steps', items: items(LARGE.items) },
    canvas: { layout: 'canvas', title: 'Interactive overview', html },
  };
}
