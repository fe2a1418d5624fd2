import type {
  Brief,
  BriefReply,
  Candidate,
  ChangeEvent,
  Evidence,
  Explanation,
  MemoryFact,
  MemoryGraph,
  Thread,
  ThreadDetail,
} from '../../workstreams/types';

// Records for the harness page and the benchmark: what a seeded Workstream looks like.

const TYPES = ['decision', 'task', 'blocker', 'owner', 'topic', 'open_question', 'commitment', 'risk'] as const;
const STATUSES = ['active', 'active', 'active', 'resolved', 'replaced', 'disputed', 'archived'] as const;
const EDGE_TYPES = ['owns', 'depends_on', 'replaces', 'conflicts_with', 'supports', 'mentioned_in', 'resolved_by', 'related_to'];
const WORDS = ['launch', 'budget', 'pricing', 'search', 'onboarding', 'support', 'legal', 'hiring', 'release', 'vendor', 'review', 'export'];

function mulberry32(seed: number) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** A Workstream node and `items` items joined by `links` edges, the same for the same seed. */
export function generateGraph(items: number, links: number, seed = 7): MemoryGraph {
  const random = mulberry32(seed);
  const nodes: MemoryGraph['nodes'] = [{ id: 'project', type: 'project', label: 'Product launch', status: 'active' }];
  for (let i = 0; i < items; i++) {
    const type = TYPES[i % TYPES.length]!;
    const a = WORDS[Math.floor(random() * WORDS.length)]!;
    const b = WORDS[Math.floor(random() * WORDS.length)]!;
    nodes.push({ id: `n${i}`, type, label: `${a[0]!.toUpperCase()}${a.slice(1)} ${type.replace('_', ' ')} about ${b} #${i}`, status: STATUSES[i % STATUSES.length] });
  }
  const edges: MemoryGraph['edges'] = [];
  for (let i = 0; i < links; i++) {
    const source = Math.floor(random() * items);
    let target = Math.floor(random() * items);
    if (target === source) target = (target + 1) % items;
    edges.push({ id: `e${i}`, source: `n${source}`, target: `n${target}`, type: EDGE_TYPES[i % EDGE_TYPES.length]! });
  }
  for (let i = 0; i < Math.min(items, 8); i++) edges.push({ id: `p${i}`, source: 'project', target: `n${i}`, type: 'related_to' });
  return { nodes, edges };
}

export function decisionsGraph(): MemoryGraph {
  const nodes: MemoryGraph['nodes'] = [{ id: 'project', type: 'project', label: 'Product launch' }];
  const labels = [
    'Ship the first phase before the review',
    'Ana owns the release notes',
    'Waiting on legal sign-off for the pricing page',
    'Does the budget cover the second phase of onboarding?',
    'Share the launch numbers by Friday',
    'The timeline may slip by a week',
    'Search redesign',
    'Write up the follow-ups from the design review',
  ];
  const types = ['decision', 'owner', 'blocker', 'open_question', 'commitment', 'risk', 'topic', 'task'];
  for (let i = 0; i < 30; i++) {
    nodes.push({ id: `d${i}`, type: types[i % 8]!, label: i < 8 ? labels[i]! : `${labels[i % 8]} (${Math.floor(i / 8) + 1})`, status: i % 5 === 0 ? 'resolved' : 'active' });
  }
  const edges: MemoryGraph['edges'] = [
    { id: 'e1', source: 'project', target: 'd6', type: 'related_to' },
    { id: 'e2', source: 'd1', target: 'd7', type: 'owns' },
    { id: 'e3', source: 'd7', target: 'd2', type: 'depends_on' },
    { id: 'e4', source: 'd0', target: 'd5', type: 'conflicts_with' },
    { id: 'e5', source: 'd6', target: 'd0', type: 'mentioned_in' },
    { id: 'e6', source: 'd3', target: 'd4', type: 'supports', label: 'funds' },
    { id: 'e7', source: 'd0', target: 'd12', type: 'supports' },
    { id: 'e8', source: 'd0', target: 'd20', type: 'replaces' },
    { id: 'e9', source: 'project', target: 'd1', type: 'related_to' },
  ];
  return { nodes, edges };
}

export const malformedGraph = {
  nodes: [
    { id: 'project', type: 'project', label: 'Malformed Workstream' },
    { id: 'x1', type: 'nebula', label: 'A kind the map has never heard of' },
    { id: 'x1', type: 'task', label: 'Repeated id' },
    { id: 'x2', type: 'task', label: null },
    null,
  ],
  edges: [
    { id: 'loop', source: 'x1', target: 'x1', type: 'supports' },
    { id: 'ghost', source: 'x1', target: 'nowhere', type: 'owns' },
    { id: 'ok', source: 'x1', target: 'x2', type: 'depends_on' },
  ],
} as unknown as MemoryGraph;

export const brief: Brief = {
  id: 'brief_1',
  createdAt: '2026-03-02T09:00:00.000Z',
  scope: { type: 'adaptive' },
  angles: [
    { id: 'angle_decisions', label: 'Decisions and owners' },
    { id: 'angle_risks', label: 'Risks and blockers' },
    { id: 'angle_open', label: 'Open questions' },
  ],
  selectedAngleId: null,
  orientation: {
    text: 'Product launch is moving toward a **first release**; owners are named and two questions remain open. Gathered for: decisions, plans, and blockers for the spring release.',
  },
  observations: [
    {
      id: 'obs_1',
      title: 'The first phase ships before the review',
      text: 'Across **6 sources** the team keeps coming back to a smaller first release. The latest decision: ship the first phase of the search redesign before the review.',
      kind: 'recorded',
      chronology: 'Raised in the kick-off, narrowed in the design review, confirmed in the latest planning call.',
      earlierSourceIds: ['bsrc_1'],
      recentSourceIds: ['bsrc_2', 'bsrc_3'],
      memoryIds: ['mem_1'],
      interactive: {
        layout: 'checklist',
        title: 'Release readiness',
        items: [
          { label: 'Scope agreed', markdown: 'Phase one only' },
          { label: 'Owners named', markdown: 'Ana and Ben' },
          { label: 'Legal sign-off', markdown: 'Still waiting', emphasis: 'caution' },
        ],
      },
    },
    {
      id: 'obs_2',
      title: 'Ownership is clear, the budget is not',
      text: 'Every follow-up has a named owner, but whether the budget covers the second phase is still open.',
      kind: 'interpretation',
      chronology: '',
      earlierSourceIds: ['bsrc_1', 'bsrc_2'],
      recentSourceIds: ['bsrc_4'],
      memoryIds: [],
    },
    {
      id: 'obs_3',
      title: 'Check the legal sign-off',
      text: 'The sign-off was a blocker in earlier Notes; ask whether it came through before planning the next step.',
      kind: 'follow_up',
      chronology: '',
      earlierSourceIds: [],
      recentSourceIds: [],
      memoryIds: [],
    },
  ],
  sources: [
    { id: 'bsrc_1', jobId: 'job_1', title: 'Kick-off meeting', section: 'Summary', text: 'The team agreed to aim for a spring release and to keep the first phase small.' },
    { id: 'bsrc_2', jobId: 'job_2', title: 'Design review', section: 'Summary', text: 'Search redesign: ship phase one, leave filters for later.' },
    { id: 'bsrc_3', jobId: 'job_2', title: 'Design review', section: 'Decisions', text: 'Ana owns the release notes; Ben writes the upgrade guide.' },
    { id: 'bsrc_4', fileId: 'file_1', title: 'Budget.pdf', section: 'Page 3', text: 'Phase two is not yet funded.' },
  ],
  workingMemory: [{ id: 'mem_1', content: 'The first release ships without the export feature.', sources: [{ conversationTitle: 'Release scope', excerpt: 'no export in v1' }] }],
  questions: [
    { id: 'q_budget', text: 'Does the budget cover the second phase?' },
    { id: 'q_signoff', text: 'Has the legal sign-off come through?' },
  ],
  coverage: { supportingSources: 4, examinedSources: 6, eligibleSources: 7, partial: true },
  freshness: 'new_context',
};

export const briefReply = (extra: Partial<BriefReply> = {}): BriefReply => ({
  brief,
  run: null,
  retryEligible: true,
  workerAvailability: 'available',
  ...extra,
});

const fact = (id: string, type: string, title: string, sourceCount = 2): MemoryFact => ({ id, type, title, sourceCount });

export const attention: MemoryFact[] = [
  fact('f1', 'blocker', 'Waiting on legal sign-off for the pricing page', 3),
  fact('f2', 'task', 'Write up the follow-ups from the design review', 1),
  fact('f3', 'open_question', 'Does the budget cover the second phase?', 2),
  fact('f4', 'risk', 'The timeline may slip by a week', 2),
];

export const overview = {
  attentionItems: [
    { fact: attention[0]!, reason: 'Blocking other work' },
    { fact: attention[3]!, reason: 'May affect the timeline' },
  ],
  attention,
  openBlockers: [],
  openTasks: [],
  openQuestions: [],
  threads: [],
  presentationMode: 'operational',
};

const THREAD_NAMES = ['Launch plan', 'Customer feedback', 'Pricing page', 'Hiring', 'Reliability', 'Budget and planning', 'Study themes'];

export const threads: Thread[] = [
  ...THREAD_NAMES.map((name, i) => ({
    id: `thr_${i}`,
    name,
    summary: `Decisions, tasks and open questions about ${name.toLowerCase()}.`,
    status: i === 6 ? 'settled' : 'active',
    isSystem: false,
    factCount: 3 + i,
    evidenceCount: 2 + i * 2,
    factIds: [],
    anchors: [attention[i % 4]!, attention[(i + 1) % 4]!, attention[(i + 2) % 4]!, attention[(i + 3) % 4]!],
  })),
  {
    id: 'thr_system',
    name: 'Needs organizing',
    summary: 'Items the build could not place in a thread yet.',
    status: 'active',
    isSystem: true,
    factCount: 4,
    evidenceCount: 4,
    factIds: [],
    anchors: [],
  },
];

export const threadDetail: ThreadDetail = {
  ...threads[0]!,
  factCount: 13,
  facts: Array.from({ length: 13 }, (_, i) => fact(`tf${i}`, TYPES[i % 8]!, `${['Ship', 'Write', 'Ask', 'Check', 'Book'][i % 5]} item ${i + 1} of the launch plan`, (i % 3) + 1)),
  evidence: Array.from({ length: 9 }, () => ({})),
};

const CANDIDATE_TYPES = ['resolved_blocker', 'changed_owner', 'unresolved_loop', 'possible_conflict', 'changed_due_date', 'topic_drift'];
export const candidates: Candidate[] = Array.from({ length: 20 }, (_, i) => ({
  id: `cand_${i}`,
  type: CANDIDATE_TYPES[i % CANDIDATE_TYPES.length]!,
  title: ['Resolved? Waiting on legal sign-off', 'Owner may have changed', 'Still open after two meetings', 'Two Notes name different dates'][i % 4]! + (i >= 4 ? ` (${i + 1})` : ''),
  description: ['A newer Note says the sign-off came through.', 'Ana owns the next steps, but a newer Note names Ben.', 'Does the budget cover the second phase?', ''][i % 4]!,
  sourceCount: (i % 3) + 1,
}));

export const events: ChangeEvent[] = [
  { id: 'chg_1', title: 'The release moved to May 12', description: 'Accepted from the planning call.', occurredAt: '2026-02-20T10:00:00Z', sourceCount: 2 },
  { id: 'chg_2', title: 'Ben owns the upgrade guide', description: '', occurredAt: '2026-02-14T10:00:00Z', sourceCount: 1 },
];

const note = (title: string, createdAt: string) => ({ title, mode: 'meeting', createdAt });
export const evidence: Evidence[] = [
  { sourceKind: 'note', note: note('Planning call', '2026-02-27T10:00:00Z'), file: null, sourceLabel: 'Planning call - Key point 2', sourceText: 'Legal still has the pricing page; we cannot publish it until they sign off.', timestampRef: '00:14:05' },
  { sourceKind: 'note', note: note('Planning call', '2026-02-27T10:00:00Z'), file: null, sourceLabel: 'Planning call - Key point 2', sourceText: 'Legal still has the pricing  page; we cannot publish it until they sign off.', timestampRef: '00:14:05' },
  { sourceKind: 'note', note: note('Design review', '2026-02-20T15:00:00Z'), file: null, sourceLabel: 'Decision', sourceText: 'Publishing waits for the legal review of the new prices.' },
  { sourceKind: 'file', note: null, file: { id: 'file_1', title: 'Launch checklist.pdf' }, sourceLabel: 'Page 2', sourceText: 'Pricing page: legal review pending.' },
  { sourceKind: 'user_task', note: null, file: null, sourceLabel: '', sourceText: 'Chase legal about the pricing page.' },
];

export const explanation: Explanation = {
  state: 'ready',
  retryEligible: true,
  run: null,
  statements: [
    { text: 'The pricing page cannot go live until **legal** signs off.', citationIds: ['c1', 'c3'] },
    { text: 'The launch checklist still lists it as pending.', citationIds: ['c2', 'c4'] },
  ],
  citations: [
    { id: 'c1', kind: 'meeting', note: { title: 'Planning call' }, excerpt: 'we cannot publish it until they sign off' },
    { id: 'c2', kind: 'file', file: { title: 'Launch checklist.pdf' }, excerpt: 'legal review pending' },
    { id: 'c3', kind: 'meeting', note: { title: 'Design review' }, excerpt: 'Publishing waits for the legal review' },
    { id: 'c4', kind: 'meeting', note: { title: 'Some other call' }, excerpt: 'nothing like this' },
  ],
};

export const pendingExplanation: Explanation = { state: 'pending', retryEligible: true, run: { status: 'queued' }, statements: [], citations: [] };
