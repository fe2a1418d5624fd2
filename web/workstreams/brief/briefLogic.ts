import type { Brief, BriefReply, BriefRun, BriefScope, Thread } from '../types';

// The brief's reading position and the rules the panel follows, without React.

export interface BriefViewState {
  versionId: string | null;
  angleId: string | null;
  observationId: string | null;
  scrollTop: number;
  windowY: number;
  investigationId: string | null;
  threadId: string | null;
}

export const INITIAL_BRIEF_VIEW: BriefViewState = {
  versionId: null,
  angleId: null,
  observationId: null,
  scrollTop: 0,
  windowY: 0,
  investigationId: null,
  threadId: null,
};

export const BRIEF_POLL_ACTIVE_MS = 1_500;
export const BRIEF_POLL_IDLE_MS = 15_000;

export const isRunActive = (run: BriefRun | null | undefined) => run?.status === 'queued' || run?.status === 'running';

export function latestPollInterval(reply: BriefReply | undefined): number {
  return isRunActive(reply?.run) ? BRIEF_POLL_ACTIVE_MS : BRIEF_POLL_IDLE_MS;
}

/** When a newer brief arrived while an older one is read, the view moves to it. */
export function followLatest(view: BriefViewState, latest: Brief | null | undefined): Partial<BriefViewState> | null {
  if (!view.versionId || view.investigationId || !latest || latest.id === view.versionId) return null;
  const keepsAngle = view.angleId !== null && (latest.angles ?? []).some((a) => a.id === view.angleId);
  return { versionId: latest.id, angleId: keepsAngle ? view.angleId : null, observationId: null };
}

// ---- scope ---------------------------------------------------------------------------------------

export function scopeValue(scope: BriefScope | null | undefined): string {
  if (!scope) return 'adaptive';
  switch (scope.type) {
    case 'recent':
      return scope.count === 10 ? 'recent-10' : 'recent-5';
    case 'dates':
      return 'dates';
    case 'thread':
      return `thread-${scope.threadId}`;
    default:
      return 'adaptive';
  }
}

export function scopeOptions(threads: readonly Thread[] | null | undefined): { value: string; label: string }[] {
  return [
    { value: 'adaptive', label: 'Adaptive history' },
    { value: 'recent-5', label: 'Recent 5 sources' },
    { value: 'recent-10', label: 'Recent 10 sources' },
    { value: 'dates', label: 'Custom dates' },
    ...(threads ?? []).map((t) => ({ value: `thread-${t.id}`, label: t.name })),
  ];
}

export function scopeFromValue(value: string): BriefScope {
  if (value === 'recent-5') return { type: 'recent', count: 5 };
  if (value === 'recent-10') return { type: 'recent', count: 10 };
  if (value === 'dates') return { type: 'dates', from: '', to: '' };
  if (value.startsWith('thread-')) return { type: 'thread', threadId: value.slice('thread-'.length) };
  return { type: 'adaptive' };
}

export const startOfDay = (date: string) => (date ? `${date}T00:00:00.000Z` : '');
export const endOfDay = (date: string) => (date ? `${date}T23:59:59.999Z` : '');
export const dateField = (stored: string | undefined) => (stored ?? '').slice(0, 10);

export function sameScope(a: BriefScope | null | undefined, b: BriefScope | null | undefined): boolean {
  return JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
}

export interface RefreshPlan {
  name: string;
  body: { scope: BriefScope; briefId?: string; angleId?: string };
  disabled: boolean;
}

/**
 * What the refresh button is called, what it sends and whether it may be pressed. `scope` is the
 * scope that would be applied: the chosen one, else the brief's, else adaptive (always the
 * thread's inside a thread).
 */
export function refreshPlan(input: {
  scope: BriefScope;
  chosen: BriefScope | null;
  brief: Brief | null;
  angleId: string | null;
  inThread: boolean;
  latest: BriefReply | undefined;
  requestRunning: boolean;
  placeholder: boolean;
}): RefreshPlan {
  const { scope, chosen, brief, angleId, inThread, latest } = input;
  const angle = angleId ? brief?.angles?.find((a) => a.id === angleId) : undefined;
  const unchanged = chosen === null || sameScope(chosen, brief?.scope);
  const oneAngle = Boolean(angle && brief && unchanged);
  const name = oneAngle ? `Refresh ${angle!.label}` : inThread ? 'Refresh Thread brief' : 'Refresh Overview and suggested angles';
  const body: RefreshPlan['body'] = oneAngle ? { scope, briefId: brief!.id, angleId: angle!.id } : { scope };
  const missingDate = scope.type === 'dates' && (!scope.from || !scope.to);
  const disabled =
    isRunActive(latest?.run) || input.requestRunning || input.placeholder || latest?.retryEligible === false || missingDate;
  return { name, body, disabled };
}

// ---- progress ------------------------------------------------------------------------------------

export function runIsRelevant(run: BriefRun | null | undefined, threadId: string | null): boolean {
  if (!run) return false;
  if (run.target?.type === 'explanation') return false;
  if (threadId) {
    if (run.target?.type === 'angle') return false;
    const scope = run.scope?.type;
    if (scope !== 'adaptive' && !(scope === 'thread' && run.scope?.threadId === threadId)) return false;
  }
  return true;
}

export function readyEarly(run: BriefRun | null | undefined, latest: Brief | null | undefined): boolean {
  if (!run || run.status !== 'running' || !run.startedAt || !latest) return false;
  return Date.parse(latest.createdAt) >= Date.parse(run.startedAt);
}

export function progressLabel(run: BriefRun): string {
  const label = run.target?.type === 'angle' ? run.target.label : undefined;
  if (run.status === 'queued') return label ? `Waiting to update ${label}` : 'Waiting to update your brief';
  return label ? `Reading evidence for ${label}` : 'Reading evidence for your brief';
}

export function readyAnnouncement(run: BriefRun | null | undefined, shown: Brief | null | undefined, early: boolean): string {
  if (early) return 'Brief ready; item explanations are still updating.';
  if (!run || run.status !== 'completed' || !shown) return '';
  if (Date.parse(shown.createdAt) < Date.parse(run.createdAt)) return '';
  return run.target?.type === 'angle' && run.target.label ? `Updated ${run.target.label} ready` : 'Updated brief ready';
}

export function coverageLine(brief: Brief): string {
  const c = brief.coverage ?? { supportingSources: 0, examinedSources: 0, eligibleSources: 0, partial: false };
  let line = `${c.supportingSources} supporting sources · ${c.examinedSources} examined of ${c.eligibleSources} eligible`;
  if (c.partial) line += ' · Partial coverage';
  if (brief.scope?.type === 'recent' || brief.scope?.type === 'dates') line += ' · Earlier baselines may come from eligible history';
  if (brief.freshness === 'new_context') line += ' · New context available';
  return line;
}

export function observationTag(kind: string): string | null {
  if (kind === 'recorded') return null;
  if (kind === 'interpretation') return 'Interpretation';
  return 'Suggested follow-up';
}

export const observationDelay = (index: number) => Math.min(70 + 35 * index, 150);

/** Literal text cut into phrases of eight pieces (four words with their spaces), each with its delay. */
export function phrases(text: string): { text: string; delay: number }[] {
  const pieces = (text ?? '').split(/(\s+)/).filter((p) => p !== '');
  const out: string[] = [];
  for (let i = 0; i < pieces.length; i += 8) out.push(pieces.slice(i, i + 8).join(''));
  const count = out.length;
  return out.map((t, index) => ({ text: t, delay: (index / Math.max(1, count - 1)) * 320 }));
}

export interface SourceGroup {
  key: string;
  title: string;
  passages: Brief['sources'];
}

/** Cited passages grouped by Note, else by file, in order of first appearance. */
export function citedGroups(brief: Brief, ids: readonly string[] | null | undefined): SourceGroup[] {
  const sources = Array.isArray(brief.sources) ? brief.sources : [];
  const groups: SourceGroup[] = [];
  const byKey = new Map<string, SourceGroup>();
  for (const id of ids ?? []) {
    const passage = sources.find((s) => s.id === id);
    if (!passage) continue;
    const key = passage.jobId ? `job:${passage.jobId}` : passage.fileId ? `file:${passage.fileId}` : `passage:${passage.id}`;
    let group = byKey.get(key);
    if (!group) {
      group = { key, title: passage.title, passages: [] };
      byKey.set(key, group);
      groups.push(group);
    }
    group.passages.push(passage);
  }
  return groups;
}
