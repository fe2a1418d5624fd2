// Showcases for screenshots and the browser tests: never timed.
import { AnswerMarkdown, AnswerMessage, ReasoningMarkdown, type AnswerCitation } from '../../../assistant/markdown';
import { InteractiveVisual, type InteractiveContent } from '../../../visuals';
import { defineCases } from '../registry';

const citations: AnswerCitation[] = [
  {
    id: 'c1',
    sourceTitle: 'Weekly product sync',
    excerpt: 'Title: Weekly product sync\nMode: meeting\n## Decisions\nWe **agreed** to ship the upload fix on Friday - keep the flag off - tell support.',
    noteTitle: 'Weekly product sync',
    noteId: 'job-1',
    noteMeta: 'Meeting · 12 May',
    sourceTypeLabel: 'Recording',
  },
  {
    id: 'c2',
    sourceTitle: 'Load test report.pdf',
    excerpt: 'The p95 latency of the upload path rose from 180 ms to 260 ms under 400 users.',
    noteTitle: 'Load test report',
    noteId: 'job-2',
    sourceTypeLabel: 'Document',
  },
  { id: 'c3', sourceTitle: 'Roadmap', excerpt: '# Roadmap', noteTitle: 'Q3 roadmap' },
];

const ANSWER = `## What was decided

The team agreed to ship the **upload fix** on Friday, with the feature flag off until support is briefed.

The latency change is $\\Delta t = 260 - 180 = 80$ ms, and the error budget follows
$$
B = 1 - \\frac{\\text{failed}}{\\text{total}} \\ge 0.999
$$

| Metric | Before | After |
|---|---:|---:|
| p95 latency | 180 ms | 260 ms |
| Errors | 0.04 % | 0.05 % |

Costs of $12 per seat and $30 per team stay the same. A broken formula $\\frac{1}{$ shows its source.

> Keep the flag off until support has the runbook.

\`\`\`bash
quorvi flags set upload-fix --off
\`\`\`

See [the runbook](https://example.com/runbook) and [an internal page](http://intranet/page).`;

const checklist: InteractiveContent = {
  layout: 'checklist',
  title: 'Before Friday',
  items: [
    { label: 'Brief support', markdown: 'Share the runbook with the support leads.', detail: 'Include the rollback steps.' },
    { label: 'Keep the flag off', markdown: 'Only enable it after the brief.' },
    { label: 'Watch latency', markdown: 'Alert when p95 exceeds **250 ms**.' },
  ],
};

const CANVAS = `<style>
.grid{display:grid;grid-template-columns:repeat(2,1fr);gap:12px}
.card{border:1px solid var(--border);border-radius:var(--radius);padding:12px;background:var(--paper)}
.tag{display:inline-block;padding:2px 8px;border-radius:999px;background:var(--subtle);color:var(--muted);font-size:13px}
</style>
<h2 style="margin:0 0 12px">Upload path latency</h2>
<div class="grid">
  <div class="card" onclick="this.classList.toggle('open'); document.getElementById('count').textContent = Number(document.getElementById('count').textContent) + 1">
    <span class="tag">Click me</span><p>Clicked <b id="count">0</b> times.</p>
  </div>
  <div class="card"><label for="view">View</label> <select id="view"><option>Before</option><option selected>After</option><option>Both</option></select><p id="shown">After</p></div>
</div>
<p id="summary">p95 rose from 180 ms to 260 ms under 400 users.</p>
<button data-quorvi-copy="summary">Copy summary</button>
<p><a href="https://example.com">External link</a> · <a href="#summary">Jump to summary</a></p>
<script>
document.getElementById('view').addEventListener('change', function (e) { document.getElementById('shown').textContent = e.target.value; });
</script>`;

const visuals: InteractiveContent[] = [
  checklist,
  {
    layout: 'table',
    title: 'Release items',
    columns: ['Item', 'Owner', 'Cost'],
    rows: [
      { cells: [{ markdown: 'Upload fix' }, { markdown: 'Ana' }, { markdown: '€1,200', sortValue: 1200 }], detail: 'Needs the **second review**.' },
      { cells: [{ markdown: 'Support brief' }, { markdown: 'Ben' }, { markdown: '€300', sortValue: 300 }] },
      { cells: [{ markdown: 'Flag cleanup' }, { markdown: 'Cy' }, { markdown: '€90', sortValue: 90 }] },
    ],
  },
  {
    layout: 'concept-map',
    title: 'How latency builds up',
    nodes: [
      { id: 'u', label: 'Upload request', markdown: 'The client sends the file in parts.' },
      { id: 'q', label: 'Queue', markdown: 'Parts wait here when workers are busy.' },
      { id: 'w', label: 'Workers', markdown: 'Each worker stores one part.' },
      { id: 'l', label: 'Latency', markdown: 'Time until the last part is stored.' },
    ],
    links: [
      { from: 'u', to: 'q', label: 'enters' },
      { from: 'q', to: 'w', label: 'feeds' },
      { from: 'w', to: 'l', label: 'determines the overall latency of the upload path' },
      { from: 'q', to: 'l', label: 'adds waiting' },
    ],
  },
  {
    layout: 'practice',
    title: 'Check yourself',
    items: [
      { label: 'What is p95?', markdown: 'Pick the best description.', choices: ['The average', 'The value 95 % of requests stay under', 'The maximum'], answerIndex: 1, detail: 'Percentiles describe the tail.' },
      { label: 'Why keep the flag off?', markdown: 'Explain in one sentence.', detail: 'Support needs the runbook first.' },
    ],
  },
  {
    layout: 'tabs',
    title: 'Rollout options',
    items: [
      { label: 'Friday', markdown: 'Ship with the flag off; enable on Monday.' },
      { label: 'Next week', markdown: 'Wait for the **second** load test.' },
    ],
  },
  {
    layout: 'accordion',
    title: 'Questions from support',
    items: [
      { label: 'Will users notice?', markdown: 'Only faster uploads.', detail: 'Large files benefit most.' },
      { label: 'How do we roll back?', markdown: 'Turn the flag off.' },
    ],
  },
  {
    layout: 'comparison',
    title: 'Two approaches',
    items: [
      { label: 'Ship Friday', markdown: '> Faster feedback from real traffic.\n\nRisk: weekend on-call.', icon: 'calendar', emphasis: 'caution' },
      { label: 'Wait a week', markdown: '> Safer, with a second load test.', icon: 'check', emphasis: 'highlight' },
      { label: 'Split rollout', markdown: 'Ten per cent first.', icon: 'people' },
    ],
  },
  {
    layout: 'chart',
    title: 'p95 latency by region (ms)',
    items: [
      { label: 'Europe', markdown: '', value: 260 },
      { label: 'Americas', markdown: '', value: 210 },
      { label: 'Asia', markdown: 'Fewer users.', value: 140 },
    ],
  },
  {
    layout: 'flow',
    title: 'Request flow',
    items: [
      { label: 'Client', markdown: 'Splits the file.', icon: 'browser' },
      { label: 'Service', markdown: 'Queues the parts.', icon: 'server' },
      { label: 'Storage', markdown: 'Keeps them.', icon: 'lock' },
    ],
  },
  {
    layout: 'steps',
    title: 'Rollout steps',
    items: [
      { label: 'Brief support', markdown: 'Share the runbook.', icon: 'book' },
      { label: 'Enable for 10 %', markdown: 'Watch the dashboards.', icon: 'chart', emphasis: 'highlight' },
      { label: 'Enable for all', markdown: 'After a quiet day.', icon: 'unknown' },
    ],
  },
  { layout: 'canvas', title: 'Latency explorer', html: CANVAS },
];

export const cases = defineCases(
  {
    name: 'showcase-answer',
    description: 'an answer with mathematics, a table, a quote, code, citations and a visual',
    render: () => (
      <AnswerMessage
        answer={ANSWER}
        citations={citations}
        answerSegments={[
          { markdown: ANSWER, citationIds: ['c1', 'c2'], interactive: checklist },
          { markdown: 'Both notes agree on the **Friday** date.', citationIds: ['c3'], interactive: checklist },
        ]}
        showUsedNotesSummary
        createdAt="2026-05-12T14:05:00Z"
      />
    ),
  },
  {
    name: 'showcase-streaming',
    description: 'an answer while it streams',
    render: () => (
      <AnswerMessage
        answer={'## Draft\n\nThe team agreed to ship the upload fix on Friday, with the flag'}
        citations={[]}
        streaming
      />
    ),
  },
  {
    name: 'showcase-empty',
    description: 'an answer without sources, and reasoning text',
    render: () => (
      <>
        <AnswerMessage answer="I couldn't find anything about that in your notes." citations={[]} createdAt="2026-05-12T14:05:00Z" />
        <ReasoningMarkdown markdown={'**Looking** at the notes of *May*.\n\n- checked the sync\n- checked the report `v2`'} />
        <AnswerMarkdown answer="Revealed phrase by phrase: the team agreed to ship the upload fix on Friday, with the flag off until support is briefed." readingReveal />
      </>
    ),
  },
  {
    name: 'showcase-visuals',
    description: 'every layout at a small size',
    render: () => (
      <>
        {visuals.map((content) => (
          <InteractiveVisual key={content.title} content={content} readingControls={content.layout === 'canvas'} />
        ))}
      </>
    ),
  },
  {
    name: 'showcase-canvas-error',
    description: 'a canvas whose script fails',
    render: () => (
      <InteractiveVisual
        content={{ layout: 'canvas', title: 'Broken view', html: '<p>Drawn before the failure.</p><script>undefinedFunction()</script>' }}
      />
    ),
  },
);
