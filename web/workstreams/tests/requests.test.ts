import { QueryClient, QueryObserver } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeService } from '../../testing/session';
import * as api from '../endpoints';
import { invalidateWorkstreamQueries, workstreamKeys } from '../queryKeys';
import { sourceInventorySignature } from '../sourceSignature';
import type { SourceInventory } from '../types';

const token = async () => 'tok';

afterEach(() => vi.unstubAllGlobals());

describe('request paths', () => {
  it('percent-encodes every id it puts into a path', async () => {
    const service = fakeService({});
    const w = 'a/b ?#%';
    const calls: [() => Promise<unknown>, string][] = [
      [() => api.listWorkstreamNotes(token, w), '/memory/projects/a%2Fb%20%3F%23%25/notes'],
      [() => api.removeWorkstreamNote(token, w, 'j/1'), '/memory/projects/a%2Fb%20%3F%23%25/notes/j%2F1'],
      [() => api.getThread(token, w, 't?x'), '/memory/projects/a%2Fb%20%3F%23%25/threads/t%3Fx'],
      [() => api.getItemEvidence(token, w, 'fact', 'f#1'), '/memory/projects/a%2Fb%20%3F%23%25/facts/f%231/evidence'],
      [() => api.getItemExplanation(token, w, 'event', 'e 1'), '/memory/projects/a%2Fb%20%3F%23%25/events/e%201/explanation'],
      [() => api.refreshItemExplanation(token, w, 'candidate', 'c'), '/memory/projects/a%2Fb%20%3F%23%25/candidates/c/explanation/refresh'],
      [() => api.getInvestigation(token, w, 'i/2'), '/memory/projects/a%2Fb%20%3F%23%25/investigations/i%2F2'],
      [() => api.updateWorkingMemory(token, w, 'm&1', 'x'), '/memory/projects/a%2Fb%20%3F%23%25/working-memory/m%261'],
      [() => api.deleteWorkstream(token, w), '/memory/projects/a%2Fb%20%3F%23%25'],
    ];
    for (const [call, path] of calls) {
      await call().catch(() => {});
      expect(service.requests.at(-1)!.path).toBe(path);
    }
  });

  it('builds query strings only from what is set, in their order', () => {
    expect(api.briefPath('w')).toBe('/memory/projects/w/brief');
    expect(api.briefPath('w', { thread: 't 1' })).toBe('/memory/projects/w/brief?thread=t+1');
    expect(api.briefPath('w', { thread: 't', version: 'v', angle: 'a' })).toBe('/memory/projects/w/brief?version=v&angle=a&thread=t');
    expect(api.candidatesPath('w')).toBe('/memory/projects/w/candidates');
    expect(api.candidatesPath('w', { status: 'unresolved' })).toBe('/memory/projects/w/candidates?status=unresolved');
    expect(api.investigationEventsPath('w', 'i', 7)).toBe('/memory/projects/w/investigations/i/events?after=7');
  });

  it('maps an item kind to its collection', () => {
    expect(['fact', 'event', 'candidate', 'other'].map(api.itemCollection)).toEqual(['facts', 'events', 'candidates', 'candidates']);
  });

  it('sends JSON bodies with their type, and the upload key it is given on every try', async () => {
    const service = fakeService({ 'POST /memory/projects/w/notes': {}, 'POST /memory/projects/w/sources/documents': {} });
    await api.addWorkstreamNote(token, 'w', 'job_1', false);
    const attach = service.requests.at(-1)!;
    expect(attach.body).toEqual({ jobId: 'job_1', startBuild: false });
    expect(attach.headers.get('content-type')).toBe('application/json');
    const file = new File(['x'], 'a.txt', { type: 'text/plain' });
    await api.uploadSources(token, 'w', [file], 3, 'key-1');
    await api.uploadSources(token, 'w', [file], 3, 'key-1');
    expect(service.requests.slice(-2).map((r) => r.headers.get('idempotency-key'))).toEqual(['key-1', 'key-1']);
  });
});

describe('invalidateWorkstreamQueries', () => {
  it('marks one Workstream stale, leaves another and the client state fresh, and waits for refetches', async () => {
    const client = new QueryClient();
    const fresh = (key: readonly unknown[]) => client.setQueryData(key, { v: 1 });
    const mine = [
      workstreamKeys.overview('u', 'w1'),
      workstreamKeys.thread('u', 'w1', 't'),
      workstreamKeys.briefVersion('w1', 'v', 'a'),
      workstreamKeys.investigation('w1', 'i'),
      workstreamKeys.tasks('u', 'w1', 'active'),
      workstreamKeys.projects('u'),
      ['note-library', 'u', { view: 'all' }],
      ['note-workstreams', 'u', 'job'],
    ];
    const others = [
      workstreamKeys.overview('u', 'w2'),
      workstreamKeys.briefVersion('w2', 'v', 'a'),
      workstreamKeys.investigation('w2', 'i'),
      workstreamKeys.investigationLive('w1', 'i'),
      workstreamKeys.briefView('w1'),
      workstreamKeys.activeInvestigation('w1'),
      workstreamKeys.workingMemory('w1'),
      workstreamKeys.chatBrief('w1', 'b', null),
      workstreamKeys.conversation('c'),
    ];
    [...mine, ...others].forEach(fresh);
    let settled = false;
    // One shown query refetches; the call resolves only after it has.
    let release!: () => void;
    const watching = new QueryObserver(client, { queryKey: workstreamKeys.overview('u', 'w1'), queryFn: () => new Promise((r) => (release = () => r({ v: 2 }))) });
    const stop = watching.subscribe(() => {});
    const done = invalidateWorkstreamQueries(client, 'u', 'w1').then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    release();
    await done;
    stop();
    for (const key of mine) expect(client.getQueryState(key)!.isInvalidated, JSON.stringify(key)).toBe(key === mine[0] ? false : true);
    for (const key of others) expect(client.getQueryState(key)!.isInvalidated, JSON.stringify(key)).toBe(false);
  });
});

describe('sourceInventorySignature', () => {
  const inventory = (order: string[], updating = false): SourceInventory => ({
    sources: order.map((id) => ({ id, kind: 'file', title: id, createdAt: '', status: id === 'b' ? 'extracting' : 'ready' })),
    sourceCapacity: { used: 2, limit: 10, remaining: 8 },
    updating,
  });

  it('does not change with the order of the sources, and does with a status or the updating flag', () => {
    expect(sourceInventorySignature(inventory(['a', 'b']))).toBe(sourceInventorySignature(inventory(['b', 'a'])));
    expect(sourceInventorySignature(inventory(['a', 'b']))).not.toBe(sourceInventorySignature(inventory(['a', 'b'], true)));
    const changed = inventory(['a', 'b']);
    changed.sources[1]!.status = 'ready';
    expect(sourceInventorySignature(changed)).not.toBe(sourceInventorySignature(inventory(['a', 'b'])));
    expect(sourceInventorySignature(undefined)).toBeNull();
  });
});

describe('Workstream chat requests', () => {
  it('start a conversation scoped to the Workstream or its thread, and follow one up with the scope snapshot', () => {
    const first = api.workstreamChatRequest({ workstreamId: 'w', threadId: 't', question: 'Why?', clientMessageId: 'm' });
    expect(first.path).toBe('/assistant/conversations/stream');
    expect(JSON.parse(first.options.body as string)).toEqual({
      scope: { type: 'thread', projectId: 'w', threadId: 't' },
      question: 'Why?',
      clientMessageId: 'm',
      reasoningMode: 'standard',
    });
    const next = api.workstreamChatRequest({ workstreamId: 'w', conversationId: 'c/1', question: 'And?', reasoningMode: 'deep' });
    expect(next.path).toBe('/assistant/conversations/c%2F1/stream');
    const body = JSON.parse(next.options.body as string);
    expect(body).toMatchObject({ question: 'And?', reasoningMode: 'deep', scopeSnapshot: { projectId: 'w' } });
    expect(typeof body.clientMessageId).toBe('string');
  });
});
