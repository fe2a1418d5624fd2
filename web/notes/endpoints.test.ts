import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative } from '../testing/fakeNative';
import {
  ownedRecordingAudioUrl,
  setOwnedRecordingAudioUrlBuilder,
  setSharedNoteAudioUrlBuilder,
  sharedNoteAudioUrl,
} from './audioUrls';
import * as notes from './endpoints';
import type { LibraryRequest } from './types';

interface Sent {
  url: string;
  method: string;
  headers: Headers;
  body: BodyInit | null | undefined;
}

let sent: Sent[];
let reply: () => Response;

beforeEach(() => {
  sent = [];
  reply = () => new Response('{"ok":true}', { status: 200 });
  vi.stubGlobal('window', {});
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    sent.push({ url, method: init.method ?? 'GET', headers: new Headers(init.headers), body: init.body });
    return reply();
  });
});

afterEach(() => {
  setOwnedRecordingAudioUrlBuilder(undefined);
  setSharedNoteAudioUrlBuilder(undefined);
});

const token = async () => 'tok';
const noToken = async () => null;
const API = 'http://127.0.0.1:4000';
const TOKEN43 = 'T'.repeat(42) + '_';

function last(): Sent {
  return sent[sent.length - 1];
}

describe('paths, methods and bodies', () => {
  const file = new Blob(['x']);
  it.each<[string, () => Promise<unknown>, string, string, unknown]>([
    ['getUploadConfig', () => notes.getUploadConfig(), 'GET', '/uploads/config', undefined],
    ['uploadText', () => notes.uploadText(token, 'hi', 'study'), 'POST', '/uploads/text', { text: 'hi', mode: 'study' }],
    ['estimateCredits text', () => notes.estimateCredits(token, 'abc'), 'POST', '/uploads/text/credits', { text: 'abc' }],
    ['listJobs', () => notes.listJobs(token), 'GET', '/jobs', undefined],
    ['getJob', () => notes.getJob(token, 'job_1'), 'GET', '/jobs/job_1', undefined],
    ['deleteJob', () => notes.deleteJob(token, 'job_1'), 'DELETE', '/jobs/job_1', undefined],
    ['processJob', () => notes.processJob(token, 'job_1'), 'POST', '/jobs/job_1/process', undefined],
    ['refreshJob empty', () => notes.refreshJob(token, 'job_1'), 'POST', '/jobs/job_1/refresh', {}],
    ['refreshJob given', () => notes.refreshJob(token, 'job_1', { guidance: 'shorter', sourceIds: ['s1'] }), 'POST', '/jobs/job_1/refresh', { guidance: 'shorter', sourceIds: ['s1'] }],
    ['getJobResults', () => notes.getJobResults(token, 'job_1'), 'GET', '/jobs/job_1/results', undefined],
    ['setAudioRetention', () => notes.setAudioRetention(token, 'job_1', true), 'PATCH', '/notes/job_1/audio-retention', { kept: true }],
    ['listJobSources', () => notes.listJobSources(token, 'job_1'), 'GET', '/jobs/job_1/sources', undefined],
    ['getJobSource', () => notes.getJobSource(token, 'job_1', 'src/1'), 'GET', '/jobs/job_1/sources/src%2F1', undefined],
    ['addTextSource', () => notes.addTextSource(token, 'job_1', 'body'), 'POST', '/jobs/job_1/sources/text', { text: 'body' }],
    ['addTextSource titled', () => notes.addTextSource(token, 'job_1', 'body', 'T'), 'POST', '/jobs/job_1/sources/text', { title: 'T', text: 'body' }],
    ['deleteJobSource', () => notes.deleteJobSource(token, 'job_1', 's1'), 'DELETE', '/jobs/job_1/sources/s1', undefined],
    ['retryJobSource', () => notes.retryJobSource(token, 'job_1', 's1'), 'POST', '/jobs/job_1/sources/s1/retry', undefined],
    ['getRecordingContext', () => notes.getRecordingContext(token, 'job_1'), 'GET', '/jobs/job_1/recording-context', undefined],
    ['saveRecordingContext trims', () => notes.saveRecordingContext(token, 'job_1', { expectedGenerationCost: 2, people: '  Ada ', additionalContext: '   ' }), 'PUT', '/jobs/job_1/recording-context', { expectedGenerationCost: 2, people: 'Ada' }],
    ['deleteRecordingContext', () => notes.deleteRecordingContext(token, 'job_1'), 'DELETE', '/jobs/job_1/recording-context', undefined],
    ['dismissRecordingContext', () => notes.dismissRecordingContext(token, 'job_1'), 'POST', '/jobs/job_1/recording-context/dismiss', undefined],
    ['getNoteWorkstreams', () => notes.getNoteWorkstreams(token, 'job_1'), 'GET', '/jobs/job_1/workstreams', undefined],
    ['getNoteSharing', () => notes.getNoteSharing(token, 'job_1'), 'GET', '/jobs/job_1/sharing', undefined],
    ['updateNoteSharing', () => notes.updateNoteSharing(token, 'job_1', { inviteEmail: 'a@b.test' }), 'PATCH', '/jobs/job_1/sharing', { inviteEmail: 'a@b.test' }],
    ['organizeNotes', () => notes.organizeNotes(token, { jobIds: ['a'], folderId: null }), 'PATCH', '/notes/library/organization', { jobIds: ['a'], folderId: null }],
    ['organizeNotes shared', () => notes.organizeNotes(token, { jobIds: ['a'], pinned: true }, 'shared'), 'PATCH', '/notes/library/organization?scope=shared', { jobIds: ['a'], pinned: true }],
    ['createFolder', () => notes.createFolder(token, 'Q3'), 'POST', '/notes/folders', { name: 'Q3' }],
    ['renameFolder encodes', () => notes.renameFolder(token, 'a/b', 'Q4', 'shared'), 'PATCH', '/notes/folders/a%2Fb?scope=shared', { name: 'Q4' }],
    ['deleteFolder', () => notes.deleteFolder(token, 'f 1'), 'DELETE', '/notes/folders/f%201', undefined],
    ['saveFolderOrder alphabetical', () => notes.saveFolderOrder(token, null), 'PUT', '/notes/folders/order', { folderIds: null }],
    ['getSharedNote encodes', () => notes.getSharedNote(token, 'a/b'), 'GET', '/shared-notes/a%2Fb', undefined],
    ['getSharedNoteSource', () => notes.getSharedNoteSource(token, TOKEN43, 's1'), 'GET', `/shared-notes/${TOKEN43}/sources/s1`, undefined],
  ])('%s', async (_name, call, method, path, body) => {
    await call();
    expect(last().method).toBe(method);
    expect(last().url).toBe(API + path);
    if (body === undefined) {
      expect(last().body).toBeUndefined();
    } else {
      expect(JSON.parse(String(last().body))).toEqual(body);
      expect(last().headers.get('Content-Type')).toBe('application/json');
    }
  });

  it.each<[string, () => Promise<unknown>, string, Record<string, string>]>([
    ['uploadAudio', () => notes.uploadAudio(token, file, 'meeting'), '/uploads', { mode: 'meeting' }],
    ['uploadDocument from the intake', () => notes.uploadDocument(token, file, 'general'), '/uploads/document', { mode: 'general' }],
    ['uploadDocument titled', () => notes.uploadDocument(token, file, 'general', 'Deck'), '/uploads/document', { mode: 'general', title: 'Deck' }],
    ['estimateCredits file', () => notes.estimateCredits(token, file), '/uploads/document/credits', {}],
    ['addDocumentSource', () => notes.addDocumentSource(token, 'job_1', file), '/jobs/job_1/sources/document', {}],
  ])('%s sends a form with only its named parts', async (_name, call, path, texts) => {
    await call();
    expect(last().url).toBe(API + path);
    expect(last().method).toBe('POST');
    expect(last().headers.has('Content-Type')).toBe(false);
    const form = last().body as FormData;
    const names = [...form.keys()];
    const fileName = path === '/uploads' ? 'audio' : 'document';
    expect(names.sort()).toEqual([fileName, ...Object.keys(texts)].sort());
    for (const [name, value] of Object.entries(texts)) expect(form.get(name)).toBe(value);
  });

  it('addDocumentSource carries the caller’s request id as idempotency key', async () => {
    await notes.addDocumentSource(token, 'job_1', file, { requestId: 'req-7', title: 'Brief' });
    expect(last().headers.get('Idempotency-Key')).toBe('req-7');
    expect((last().body as FormData).get('title')).toBe('Brief');
  });
});

describe('library queries', () => {
  it.each<[LibraryRequest, string]>([
    [{}, '/notes/library'],
    [{ q: '', view: 'all', offset: 0 }, '/notes/library?view=all&offset=0'],
    [{ limit: 20, offset: 40, folderId: 'f/1', view: 'grid', q: 'plan', scope: 'shared' }, '/notes/library?scope=shared&q=plan&view=grid&folderId=f%2F1&offset=40&limit=20'],
  ])('%j asks for %s', async (request, path) => {
    await notes.getNoteLibrary(token, request);
    expect(last().url).toBe(API + path);
  });

  it.each(['R&D #1', 'a=b&scope=own', '50% off + more', '?q=x'])(
    'the search %j arrives as one value and adds no parameter',
    async (q) => {
      await notes.getNoteLibrary(token, { q, view: 'all' });
      const url = new URL(last().url);
      expect(url.pathname).toBe('/notes/library');
      expect([...url.searchParams.keys()]).toEqual(['q', 'view']);
      expect(url.searchParams.get('q')).toBe(q);
    },
  );
});

describe('job ids from the address bar', () => {
  it.each(['', 'a'.repeat(129), 'job.1', '../billing/me', 'job%2F1', 'job 1', 'jöb', 'job?x=1', 'job#1'])(
    '%j never reaches a request path',
    async (id) => {
      const calls = [
        notes.getJob(token, id),
        notes.getJobResults(token, id),
        notes.setAudioRetention(token, id, false),
        notes.getNoteSharing(token, id),
        notes.getJobSource(token, id, 's1'),
      ];
      for (const call of calls) {
        await expect(call).rejects.toMatchObject({ name: 'ApiRequestError', status: 404, code: 'NOT_FOUND', message: 'Note unavailable.' });
      }
      expect(sent).toHaveLength(0);
    },
  );

  it('the longest allowed id is sent unchanged', async () => {
    const id = `${'a'.repeat(64)}-_${'Z9'.repeat(31)}`;
    expect(id).toHaveLength(128);
    await notes.getJobResults(token, id);
    expect(last().url).toBe(`${API}/jobs/${id}/results`);
  });
});

describe('shared Notes, signed in or not', () => {
  it.each([
    ['signed in', token, 'Bearer tok'],
    ['signed out', noToken, null],
  ])('%s', async (_name, getter, authorization) => {
    await notes.getSharedNote(getter, TOKEN43);
    expect(last().headers.get('Authorization')).toBe(authorization);
    reply = () => new Response('doc', { status: 200 });
    await notes.downloadSharedNoteDocument(getter, TOKEN43, 's/1');
    expect(last().url).toBe(`${API}/shared-notes/${TOKEN43}/sources/s%2F1/document`);
    expect(last().headers.get('Authorization')).toBe(authorization);
  });

  it('the original document of a Note with and without a source', async () => {
    reply = () => new Response('doc', { status: 200 });
    await notes.downloadOriginalDocument(token, 'job_1');
    expect(last().url).toBe(`${API}/jobs/job_1/document/original`);
    await notes.downloadOriginalDocument(token, 'job_1', 's1');
    expect(last().url).toBe(`${API}/jobs/job_1/sources/s1/original`);
  });
});

describe('audio addresses', () => {
  it.each([
    ['job_1-A', true],
    ['a'.repeat(128), true],
    ['a'.repeat(129), false],
    ['', false],
    ['job.1', false],
    ['job/1', false],
    ['jöb', false],
  ])('owned recording %j allowed: %s', (id, allowed) => {
    installFakeNative({ audioBase: 'http://127.0.0.1:5123/secret/' });
    if (allowed) expect(ownedRecordingAudioUrl(id)).toBe(`http://127.0.0.1:5123/secret/owned/${id}`);
    else expect(() => ownedRecordingAudioUrl(id)).toThrow('Recording unavailable.');
  });

  it.each([
    ['T'.repeat(43), true],
    ['T'.repeat(42), false],
    ['T'.repeat(44), false],
    ['T'.repeat(42) + '/', false],
  ])('shared token %j allowed: %s', (shareToken, allowed) => {
    if (allowed) expect(sharedNoteAudioUrl(shareToken)).toBe(`quorvi-audio://localhost/${shareToken}`);
    else expect(() => sharedNoteAudioUrl(shareToken)).toThrow('Recording unavailable.');
  });

  it('the base comes from the bridge, with the scheme as the fallback', () => {
    expect(ownedRecordingAudioUrl('j1')).toBe('quorvi-audio://localhost/owned/j1');
    installFakeNative({ audioBase: 'http://127.0.0.1:5123/secret/' });
    expect(ownedRecordingAudioUrl('j1')).toBe('http://127.0.0.1:5123/secret/owned/j1');
    expect(sharedNoteAudioUrl(TOKEN43)).toBe(`http://127.0.0.1:5123/secret/${TOKEN43}`);
  });

  it('getJobRecording replaces only the playback address once a builder is installed', async () => {
    reply = () =>
      new Response(JSON.stringify({ recording: { available: true, playbackUrl: 'https://cdn.test/x', durationMs: 5 } }));
    await expect(notes.getJobRecording(token, 'job_1')).resolves.toEqual({
      recording: { available: true, playbackUrl: 'https://cdn.test/x', durationMs: 5 },
    });
    setOwnedRecordingAudioUrlBuilder(ownedRecordingAudioUrl);
    await expect(notes.getJobRecording(token, 'job_1')).resolves.toEqual({
      recording: { available: true, playbackUrl: 'quorvi-audio://localhost/owned/job_1', durationMs: 5 },
    });
    setOwnedRecordingAudioUrlBuilder(() => {
      throw new Error('boom');
    });
    await expect(notes.getJobRecording(token, 'job_1')).rejects.toThrow('Recording unavailable.');
  });

  it('getSharedRecording makes no request and expires 30 minutes after each call', async () => {
    vi.useFakeTimers();
    try {
      setSharedNoteAudioUrlBuilder(sharedNoteAudioUrl);
      vi.setSystemTime(new Date('2030-01-01T00:00:00.000Z'));
      const first = await notes.getSharedRecording(TOKEN43, 61_000);
      vi.setSystemTime(new Date('2030-01-01T00:05:00.000Z'));
      const second = await notes.getSharedRecording(TOKEN43, 61_000);
      expect(first.recording).toEqual({
        available: true,
        playbackUrl: `quorvi-audio://localhost/${TOKEN43}`,
        durationMs: 61_000,
        expiresAt: '2030-01-01T00:30:00.000Z',
        retentionState: 'temporary',
        retentionExpiresAt: null,
        canKeep: false,
        keptRecordingLimit: null,
      });
      expect(second.recording.expiresAt).toBe('2030-01-01T00:35:00.000Z');
      expect(sent).toHaveLength(0);
      await expect(notes.getSharedRecording('short', 1)).rejects.toThrow('Recording unavailable.');
    } finally {
      vi.useRealTimers();
    }
  });
});
