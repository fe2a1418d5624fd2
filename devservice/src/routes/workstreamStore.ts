import { randomUUID } from 'node:crypto';
import { isPlainObject } from '../http.ts';
import { notFound } from '../errors.ts';
import { scenarioValue } from '../scenario.ts';
import { defineStore, type ServiceState } from '../state.ts';
import { setWorkstreamCount } from './library.ts';
import { jobStore, type Job } from './uploads.ts';

// The Workstreams (the service's "projects") of every user, and what their builds make of their
// sources: facts, threads, possible changes, accepted changes, briefs, a knowledge map, the
// investigations asked about them and the memory Chat keeps. Everything advances with the clock
// and is brought up to date when it is read (`settleProject`).
//
// Scenario switch `workstreams` (POST /__test/scenario):
//   runMs          how long a build runs (0 to 600,000; default 3,000)
//   runOutcome     "failed": builds end failed
//   briefMs        how long a brief refresh runs (default 2,500)
//   sourceLimit    the Workstream's capacity (default: the plan's sourcesPerWorkstream, 20)
//   extractMs      how long an uploaded file takes to be read (default 2,000)
//   investigation  see workstreamInvestigations.ts

export const DEFAULT_RUN_MS = 3_000;
const DEFAULT_BRIEF_MS = 2_500;
const DEFAULT_EXTRACT_MS = 2_000;
export const DEFAULT_SOURCE_LIMIT = 20;

export type FactType = 'decision' | 'task' | 'blocker' | 'owner' | 'topic' | 'open_question' | 'commitment' | 'risk';

export interface StoredRun {
  id: string;
  status: 'running' | 'completed' | 'failed';
  startedAt: number;
  endsAt: number;
  outcome: 'completed' | 'failed';
  factCount: number;
}

export interface StoredSource {
  id: string;
  kind: 'note' | 'file';
  title: string;
  createdAt: string;
  status: string;
  errorMessage: string | null;
  refreshStatus: string | null;
  readyAt: number;
  text: string;
  mimeType: string | null;
  size: number | null;
  bytes: Buffer | null;
  pages: number;
  failRead: boolean;
}

export interface StoredFact {
  id: string;
  type: FactType;
  title: string;
  sourceIds: string[];
  threadId: string | null;
  status: 'active' | 'resolved' | 'replaced' | 'disputed' | 'archived';
}

export interface StoredThread {
  id: string;
  name: string;
  summary: string;
  status: 'active' | 'settled';
  isSystem: boolean;
  byUser: boolean;
}

export interface StoredCandidate {
  id: string;
  type: string;
  title: string;
  description: string;
  sourceIds: string[];
  status: 'unresolved' | 'accepted' | 'dismissed';
}

export interface StoredChange {
  id: string;
  title: string;
  description: string;
  occurredAt: string;
  sourceIds: string[];
}

export interface StoredBrief {
  id: string;
  createdAt: string;
  scope: Record<string, unknown>;
  threadId: string | null;
  angleId: string | null;
  body: Record<string, unknown>;
}

export interface BriefRun {
  status: 'queued' | 'running' | 'completed' | 'failed';
  target: Record<string, unknown>;
  scope: Record<string, unknown>;
  createdAt: number;
  startsAt: number;
  endsAt: number;
  threadId: string | null;
  angleId: string | null;
  errorMessage: string | null;
}

export interface Explanation {
  requestedAt: number;
}

export interface WorkingMemory {
  id: string;
  kind: string;
  content: string;
  updatedAt: string;
  sources: { origin: string; conversationTitle: string }[];
}

export interface StoredProject {
  id: string;
  owner: string;
  name: string;
  description: string | null;
  instructions: string | null;
  focus: string | null;
  appliedFocus: string | null;
  createdAt: string;
  updatedAt: string;
  sources: StoredSource[];
  runs: StoredRun[];
  facts: StoredFact[];
  threads: StoredThread[];
  candidates: StoredCandidate[];
  changes: StoredChange[];
  briefs: StoredBrief[];
  briefRun: BriefRun | null;
  explanations: Map<string, Explanation>;
  memories: WorkingMemory[];
  presentationMode: 'operational' | 'knowledge';
  uploadKeys: Map<string, string[]>;
}

export const workstreamStore = defineStore('workstreams.projects', () => ({
  byId: new Map<string, StoredProject>(),
  seq: 0,
}));

export function nextId(state: ServiceState, prefix: string): string {
  const store = state.get(workstreamStore);
  store.seq += 1;
  return `${prefix}_${store.seq.toString(36).padStart(4, '0')}`;
}

export function options(state: ServiceState): Record<string, unknown> {
  const value = scenarioValue(state, 'workstreams');
  return isPlainObject(value) ? value : {};
}

function ms(value: unknown, fallback: number): number {
  return typeof value === 'number' && value >= 0 && value <= 600_000 ? value : fallback;
}

export function sourceLimit(state: ServiceState): number {
  const o = options(state);
  if (typeof o.sourceLimit === 'number' && o.sourceLimit >= 0) return Math.floor(o.sourceLimit);
  const billing = scenarioValue(state, 'billing');
  const caps = isPlainObject(billing) && isPlainObject(billing.capabilities) ? billing.capabilities : {};
  return typeof caps.sourcesPerWorkstream === 'number' ? caps.sourcesPerWorkstream : DEFAULT_SOURCE_LIMIT;
}

export function extractMs(state: ServiceState): number {
  return ms(options(state).extractMs, DEFAULT_EXTRACT_MS);
}

export function newProject(state: ServiceState, owner: string, name: string, focus: string | null, at = Date.now()): StoredProject {
  const time = new Date(at).toISOString();
  const project: StoredProject = {
    id: nextId(state, 'ws'),
    owner,
    name,
    description: null,
    instructions: null,
    focus,
    appliedFocus: null,
    createdAt: time,
    updatedAt: time,
    sources: [],
    runs: [],
    facts: [],
    threads: [],
    candidates: [],
    changes: [],
    briefs: [],
    briefRun: null,
    explanations: new Map(),
    memories: [],
    presentationMode: 'operational',
    uploadKeys: new Map(),
  };
  state.get(workstreamStore).byId.set(project.id, project);
  return project;
}

export function ownProject(state: ServiceState, userId: string, id: string): StoredProject {
  const project = state.get(workstreamStore).byId.get(id);
  if (!project || project.owner !== userId) throw notFound('This workstream no longer exists.');
  settleProject(state, project);
  return project;
}

export function projectsOf(state: ServiceState, userId: string): StoredProject[] {
  const out: StoredProject[] = [];
  for (const project of state.get(workstreamStore).byId.values()) {
    if (project.owner !== userId) continue;
    settleProject(state, project);
    out.push(project);
  }
  return out;
}

export function touch(project: StoredProject, at = Date.now()): void {
  project.updatedAt = new Date(at).toISOString();
}

// ---- Notes and sources ----------------------------------------------------------------------------

export function jobOf(state: ServiceState, jobId: string): Job | null {
  return state.get(jobStore).jobs.get(jobId)?.job ?? null;
}

export function jobTitle(job: Job): string {
  return job.title ?? `${job.mode[0]!.toUpperCase()}${job.mode.slice(1)} ${job.inputType} analysis`;
}

/** A Note's source lives on only while the Note does. */
export function liveSources(state: ServiceState, project: StoredProject): StoredSource[] {
  return project.sources.filter((s) => s.kind === 'file' || jobOf(state, s.id) !== null);
}

export function noteSources(state: ServiceState, project: StoredProject): StoredSource[] {
  return liveSources(state, project).filter((s) => s.kind === 'note');
}

export function addNoteSource(state: ServiceState, project: StoredProject, job: Job, at = Date.now()): StoredSource {
  const source: StoredSource = {
    id: job.id,
    kind: 'note',
    title: jobTitle(job),
    createdAt: new Date(at).toISOString(),
    status: 'ready',
    errorMessage: null,
    refreshStatus: null,
    readyAt: at,
    text: '',
    mimeType: null,
    size: null,
    bytes: null,
    pages: 0,
    failRead: false,
  };
  project.sources.push(source);
  refreshWorkstreamCounts(state, project.owner);
  return source;
}

/** Keeps each Note's "In n Workstreams" figure in the library in step. */
export function refreshWorkstreamCounts(state: ServiceState, userId: string): void {
  const counts = new Map<string, number>();
  for (const project of state.get(workstreamStore).byId.values()) {
    if (project.owner !== userId) continue;
    for (const source of project.sources) if (source.kind === 'note') counts.set(source.id, (counts.get(source.id) ?? 0) + 1);
  }
  for (const stored of state.get(jobStore).jobs.values()) {
    if (stored.owner === userId) setWorkstreamCount(state, userId, stored.job.id, counts.get(stored.job.id) ?? 0);
  }
}

// ---- builds -----------------------------------------------------------------------------------------

export function startRun(state: ServiceState, project: StoredProject, at = Date.now()): StoredRun {
  const o = options(state);
  const run: StoredRun = {
    id: nextId(state, 'run'),
    status: 'running',
    startedAt: at,
    endsAt: at + ms(o.runMs, DEFAULT_RUN_MS),
    outcome: o.runOutcome === 'failed' ? 'failed' : 'completed',
    factCount: 0,
  };
  project.runs.push(run);
  touch(project, at);
  return run;
}

export function latestRun(project: StoredProject): StoredRun | null {
  return project.runs.at(-1) ?? null;
}

export function runRecord(run: StoredRun | null) {
  if (!run) return null;
  return { id: run.id, status: run.status, startedAt: new Date(run.startedAt).toISOString(), factCount: run.factCount };
}

/** Brings builds, file reading and brief refreshes up to the present. */
export function settleProject(state: ServiceState, project: StoredProject, now = Date.now()): void {
  for (const source of project.sources) {
    if (source.kind !== 'file' || (source.status !== 'uploaded' && source.status !== 'extracting')) continue;
    if (now >= source.readyAt) {
      source.status = source.failRead ? 'failed' : 'ready';
      source.errorMessage = source.failRead ? 'This file could not be read.' : null;
    } else if (now >= source.readyAt - extractMs(state) / 2) {
      source.status = 'extracting';
    }
  }
  for (const run of project.runs) {
    if (run.status !== 'running' || now < run.endsAt) continue;
    run.status = run.outcome;
    if (run.outcome === 'completed') {
      buildMemory(state, project, run.endsAt);
      run.factCount = project.facts.length;
      project.appliedFocus = project.focus;
    }
    touch(project, run.endsAt);
  }
  const briefRun = project.briefRun;
  if (briefRun && (briefRun.status === 'queued' || briefRun.status === 'running')) {
    if (now >= briefRun.endsAt) {
      briefRun.status = 'completed';
      project.briefs.push(composeBrief(state, project, briefRun.scope, briefRun.threadId, briefRun.angleId, briefRun.endsAt));
    } else if (now >= briefRun.startsAt) {
      briefRun.status = 'running';
    }
  }
}

export function startBriefRun(
  state: ServiceState,
  project: StoredProject,
  scope: Record<string, unknown>,
  angle: { briefId: string; angleId: string } | null,
  now = Date.now(),
): BriefRun {
  const length = ms(options(state).briefMs, DEFAULT_BRIEF_MS);
  const threadId = scope.type === 'thread' && typeof scope.threadId === 'string' ? scope.threadId : null;
  const base = angle ? project.briefs.find((b) => b.id === angle.briefId) : undefined;
  const label = base && Array.isArray(base.body.angles) ? (base.body.angles as { id: string; label: string }[]).find((a) => a.id === angle!.angleId)?.label : undefined;
  project.briefRun = {
    status: 'queued',
    target: angle ? { type: 'angle', label: label ?? 'Angle' } : { type: 'brief' },
    scope: { type: scope.type, ...(threadId ? { threadId } : {}) },
    createdAt: now,
    startsAt: now + Math.min(500, length / 3),
    endsAt: now + length,
    threadId,
    angleId: angle?.angleId ?? null,
    errorMessage: null,
  };
  return project.briefRun;
}

// ---- what a build makes of the sources -----------------------------------------------------------

interface FactTemplate {
  type: FactType;
  title: (topic: string) => string;
}

const FACT_TEMPLATES: FactTemplate[] = [
  { type: 'decision', title: (t) => `Ship the first phase of ${t} before the review` },
  { type: 'task', title: (t) => `Write up the follow-ups from ${t}` },
  { type: 'owner', title: (t) => `Ana owns the next steps of ${t}` },
  { type: 'open_question', title: (t) => `Does the budget cover the second phase of ${t}?` },
  { type: 'blocker', title: (t) => `Waiting on legal sign-off for ${t}` },
  { type: 'risk', title: (t) => `The timeline of ${t} may slip by a week` },
  { type: 'commitment', title: (t) => `Share the numbers of ${t} by Friday` },
  { type: 'topic', title: (t) => `${t}` },
];

function topicOf(title: string): string {
  const cleaned = title.replace(/^(Lecture|Seminar|Reading group|Podcast notes|Book notes|Customer call|Incident review|Design review):\s*/i, '');
  return cleaned.length > 48 ? `${cleaned.slice(0, 45).trimEnd()}…` : cleaned;
}

function buildMemory(state: ServiceState, project: StoredProject, at: number): void {
  const sources = liveSources(state, project).filter((s) => s.status === 'ready');
  const previous = new Map(project.facts.map((f) => [`${f.type}:${f.title}`, f]));
  const userThreads = project.threads.filter((t) => t.byUser);
  const facts: StoredFact[] = [];
  sources.forEach((source, index) => {
    const topic = topicOf(source.title);
    // Each source gives a few kinds of item, so every type shows somewhere.
    const picks = [0, 1, 2, 3, 4, 5, 6, 7].filter((n) => (n + index) % 3 !== 2);
    for (const n of picks) {
      const template = FACT_TEMPLATES[n]!;
      const title = template.title(topic);
      const kept = previous.get(`${template.type}:${title}`);
      facts.push(
        kept ?? { id: nextId(state, 'fact'), type: template.type, title, sourceIds: [source.id], threadId: null, status: 'active' },
      );
    }
  });
  // Threads: one per source title family, and the service's own catch-all.
  const threads: StoredThread[] = [...userThreads];
  const byName = new Map(project.threads.filter((t) => !t.byUser).map((t) => [t.name, t]));
  const themed = new Map<string, StoredFact[]>();
  for (const fact of facts) {
    if (fact.threadId && userThreads.some((t) => t.id === fact.threadId)) continue;
    const source = sources.find((s) => s.id === fact.sourceIds[0]);
    const name = fact.type === 'topic' || fact.type === 'owner' ? 'Needs organizing' : themeOf(source?.title ?? '');
    themed.set(name, [...(themed.get(name) ?? []), fact]);
  }
  for (const [name, members] of themed) {
    const thread =
      byName.get(name) ??
      ({
        id: nextId(state, 'thr'),
        name,
        summary: name === 'Needs organizing' ? 'Items the build could not place in a thread yet.' : `Decisions, tasks and open questions about ${name.toLowerCase()}.`,
        status: 'active',
        isSystem: name === 'Needs organizing',
        byUser: false,
      } satisfies StoredThread);
    threads.push(thread);
    for (const fact of members) fact.threadId = thread.id;
  }
  project.facts = facts;
  project.threads = threads;
  if (project.candidates.length === 0 && facts.length >= 4) {
    const pick = (type: FactType) => facts.find((f) => f.type === type);
    const blocker = pick('blocker');
    const owner = pick('owner');
    const question = pick('open_question');
    const found: (StoredCandidate | undefined)[] = [
      blocker && { id: nextId(state, 'cand'), type: 'resolved_blocker', title: `Resolved? ${blocker.title}`, description: 'A newer Note says the sign-off came through.', sourceIds: blocker.sourceIds, status: 'unresolved' as const },
      owner && { id: nextId(state, 'cand'), type: 'changed_owner', title: 'Owner may have changed', description: `${owner.title}, but a newer Note names Ben.`, sourceIds: owner.sourceIds, status: 'unresolved' as const },
      question && { id: nextId(state, 'cand'), type: 'unresolved_loop', title: 'Still open after two meetings', description: question.title, sourceIds: question.sourceIds, status: 'unresolved' as const },
    ];
    project.candidates = found.filter((c): c is StoredCandidate => c !== undefined);
  }
  if (project.briefs.length === 0 || project.briefs.at(-1)!.createdAt < new Date(at).toISOString()) {
    project.briefs.push(composeBrief(state, project, { type: 'adaptive' }, null, null, at));
  }
}

function themeOf(title: string): string {
  const lower = title.toLowerCase();
  if (/launch|product|design|release|search/.test(lower)) return 'Launch plan';
  if (/customer|call|support|northwind/.test(lower)) return 'Customer feedback';
  if (/hiring|panel|interview/.test(lower)) return 'Hiring';
  if (/incident|outage|upload/.test(lower)) return 'Reliability';
  if (/lecture|seminar|reading|study|book/.test(lower)) return 'Study themes';
  if (/budget|finance|planning|quarter/.test(lower)) return 'Budget and planning';
  return 'Project notes';
}

export function composeBrief(
  state: ServiceState,
  project: StoredProject,
  scope: Record<string, unknown>,
  threadId: string | null,
  angleId: string | null,
  at: number,
): StoredBrief {
  const sources = liveSources(state, project).filter((s) => s.status === 'ready');
  const facts = threadId ? project.facts.filter((f) => f.threadId === threadId) : project.facts;
  const cited = sources.slice(0, 4).map((s, i) => ({
    id: `bsrc_${i + 1}`,
    ...(s.kind === 'note' ? { jobId: s.id } : { fileId: s.id }),
    title: s.title,
    section: s.kind === 'note' ? 'Summary' : 'Document',
    text: `${s.title}: the team agreed on the next steps, named an owner for each and set a date to check progress.`,
  }));
  const ids = cited.map((c) => c.id);
  const byType = (type: FactType) => facts.filter((f) => f.type === type);
  const angles = [
    { id: 'angle_decisions', label: 'Decisions and owners' },
    { id: 'angle_risks', label: 'Risks and blockers' },
    { id: 'angle_open', label: 'Open questions' },
  ];
  const focusLine = project.focus ? ` Gathered for: ${project.focus}` : '';
  const angle = angles.find((a) => a.id === angleId);
  const observations = [
    {
      id: 'obs_1',
      title: 'The first phase ships before the review',
      text: `Across **${sources.length} ${sources.length === 1 ? 'source' : 'sources'}** the team keeps coming back to a smaller first release.${byType('decision')[0] ? ` The latest decision: ${byType('decision')[0]!.title.toLowerCase()}.` : ''}`,
      kind: 'recorded',
      chronology: sources.length > 1 ? 'Raised early, confirmed in the latest Note.' : '',
      earlierSourceIds: ids.slice(0, 1),
      recentSourceIds: ids.slice(1, 3),
      memoryIds: project.memories.slice(0, 1).map((m) => m.id),
    },
    {
      id: 'obs_2',
      title: 'Ownership is clear, the budget is not',
      text: 'Every follow-up has a named owner, but whether the budget covers the second phase is still open.',
      kind: 'interpretation',
      chronology: '',
      earlierSourceIds: ids.slice(0, 2),
      recentSourceIds: ids.slice(2),
      memoryIds: [],
    },
    {
      id: 'obs_3',
      title: 'Check the legal sign-off',
      text: 'The sign-off was a blocker in earlier Notes; ask whether it came through before planning the next step.',
      kind: 'follow_up',
      chronology: '',
      earlierSourceIds: ids.slice(0, 1),
      recentSourceIds: [],
      memoryIds: [],
    },
  ];
  return {
    id: nextId(state, 'brief'),
    createdAt: new Date(at).toISOString(),
    scope,
    threadId,
    angleId,
    body: {
      scope,
      angles,
      selectedAngleId: angle?.id ?? null,
      orientation: {
        text: `${angle ? `${angle.label}: ` : ''}${project.name} is moving toward a first release; owners are named and two questions remain open.${focusLine}`,
      },
      observations,
      sources: cited,
      workingMemory: project.memories.slice(0, 2).map((m) => ({
        id: m.id,
        content: m.content,
        sources: m.sources.map((s) => ({ conversationTitle: s.conversationTitle, excerpt: m.content })),
      })),
      questions: [
        { id: 'q_budget', text: 'Does the budget cover the second phase?' },
        { id: 'q_signoff', text: 'Has the legal sign-off come through?' },
        { id: 'q_owners', text: 'Who owns each open follow-up?' },
      ],
      coverage: {
        supportingSources: cited.length,
        examinedSources: sources.length,
        eligibleSources: liveSources(state, project).length,
        partial: sources.length < liveSources(state, project).length,
      },
      freshness: 'current',
    },
  };
}

// ---- records as the client reads them -------------------------------------------------------------

export function capacity(state: ServiceState, project: StoredProject) {
  const limit = sourceLimit(state);
  const used = liveSources(state, project).length;
  return { used, limit, remaining: Math.max(0, limit - used) };
}

export function projectRecord(state: ServiceState, project: StoredProject) {
  const sources = liveSources(state, project);
  const run = latestRun(project);
  const cap = capacity(state, project);
  return {
    id: project.id,
    name: project.name,
    description: project.description,
    instructions: project.instructions,
    focus: project.focus,
    appliedFocus: project.appliedFocus,
    sourceCount: sources.length,
    readySourceCount: sources.filter((s) => s.status === 'ready').length,
    noteCount: sources.filter((s) => s.kind === 'note').length,
    sourceCapacity: { used: cap.used, limit: cap.limit },
    createdAt: project.createdAt,
    updatedAt: project.updatedAt,
    latestRun: run ? { status: run.status, factCount: run.factCount } : null,
    refreshStatus: sources.some((s) => s.refreshStatus === 'failed') ? 'failed' : null,
    hasCompletedSnapshot: project.runs.some((r) => r.status === 'completed'),
  };
}

export function factRecord(fact: StoredFact) {
  return { id: fact.id, type: fact.type, title: fact.title, sourceCount: fact.sourceIds.length, status: fact.status };
}

export function threadRecord(project: StoredProject, thread: StoredThread) {
  const facts = project.facts.filter((f) => f.threadId === thread.id);
  return {
    id: thread.id,
    name: thread.name,
    summary: thread.summary,
    status: thread.status,
    isSystem: thread.isSystem,
    factCount: facts.length,
    evidenceCount: facts.reduce((n, f) => n + f.sourceIds.length, 0),
    factIds: facts.map((f) => f.id),
    anchors: facts.slice(0, 3).map(factRecord),
    summaryStatus: null,
  };
}

export function newMemory(state: ServiceState, kind: string, content: string, conversationTitle: string, at = Date.now()): WorkingMemory {
  return {
    id: nextId(state, 'mem'),
    kind,
    content,
    updatedAt: new Date(at).toISOString(),
    sources: [{ origin: 'user_confirmation', conversationTitle }],
  };
}

export function newRandomId(prefix: string): string {
  return `${prefix}_${randomUUID()}`;
}
