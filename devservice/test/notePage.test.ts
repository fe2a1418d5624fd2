import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createJob } from '../src/routes/uploads.ts';
import { serveInProcess } from './helpers.ts';

const live = serveInProcess();

function call(userId: string) {
  const fetchAs = live.as(userId);
  return async (method: string, path: string, body?: unknown) => {
    const res = await fetchAs(path, {
      method,
      ...(body === undefined ? {} : { headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }),
    });
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    return { status: res.status, body: (await res.json()) as any };
  };
}

function completedJob(mode: 'general' | 'meeting' | 'study', inputType: 'audio' | 'text' = 'audio', owner = 'user_ada') {
  const stored = createJob(live.service.state, owner, mode, null);
  stored.job.status = 'completed';
  stored.job.inputType = inputType;
  return stored.job.id;
}

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe('recording context status', () => {
  it('asks about an audio Note until dismissed, never about a text Note, and hides another user’s Note', async () => {
    const ada = call('user_ada');
    const audio = completedJob('meeting');
    const text = completedJob('meeting', 'text');
    assert.equal((await ada('GET', `/jobs/${audio}/recording-context`)).body.prompt.shouldShow, true);
    assert.equal((await ada('GET', `/jobs/${text}/recording-context`)).body.prompt.shouldShow, false);
    assert.equal((await ada('POST', `/jobs/${audio}/recording-context/dismiss`)).status, 200);
    const after = (await ada('GET', `/jobs/${audio}/recording-context`)).body;
    assert.deepEqual(after, { recordingContext: null, includedUpdateAvailable: false, refreshFailure: null, prompt: { shouldShow: false } });
    assert.equal((await call('user_bob')('GET', `/jobs/${audio}/recording-context`)).status, 404);
  });
});

describe('full notes', () => {
  it('quotes, spends the credits, passes through queued and running, and ends with a reading', async () => {
    await live.scenario({ fullNotes: { stepMs: 400, sources: [{ id: 'src_a', title: 'Slides', included: false }] } });
    const ada = call('user_ada');
    const jobId = completedJob('study');
    const first = (await ada('GET', `/jobs/${jobId}/full-notes`)).body;
    assert.equal(first.run, null);
    assert.equal(first.reading, null);
    assert.equal(first.canGenerate, true);
    assert.equal(first.credits.remaining, 10);

    const quote = await ada('POST', `/jobs/${jobId}/full-notes/estimate`, { sourceIds: ['src_a'], guidance: 'Why?' });
    assert.equal(quote.status, 200);
    assert.equal(quote.body.credits, 2);
    assert.equal((await ada('POST', `/jobs/${jobId}/full-notes/generate`, { quoteId: quote.body.quoteId })).status, 202);
    // A quote is used once.
    assert.equal((await ada('POST', `/jobs/${jobId}/full-notes/generate`, { quoteId: quote.body.quoteId })).status, 409);

    assert.equal((await ada('GET', `/jobs/${jobId}/full-notes`)).body.run.status, 'queued');
    await wait(600);
    assert.equal((await ada('GET', `/jobs/${jobId}/full-notes`)).body.run.status, 'running');
    await wait(400);
    const done = (await ada('GET', `/jobs/${jobId}/full-notes`)).body;
    assert.equal(done.run.status, 'completed');
    assert.equal(done.credits.remaining, 8);
    const reading = done.reading;
    assert.deepEqual(reading.sourceIds, ['src_a']);
    assert.equal(reading.guidance, 'Why?');
    assert.ok(reading.chapters.length >= 3);
    assert.ok(reading.markdownExport.startsWith('# '));
    // Every passage id a chapter names is one of the reading's passages, quoted from the transcript.
    const results = (await ada('GET', `/jobs/${jobId}/results`)).body;
    const passages = new Map(reading.sources.map((p: { id: string; text: string }) => [p.id, p.text]));
    for (const chapter of reading.chapters) {
      for (const block of chapter.blocks) {
        for (const id of block.sourceIds) assert.ok(results.transcript.fullText.includes(passages.get(id)), id);
      }
    }
  });

  it('refuses selections it cannot quote and generations without credits or consent', async () => {
    const ada = call('user_ada');
    const jobId = completedJob('general');
    assert.equal((await ada('POST', `/jobs/${jobId}/full-notes/estimate`, { sourceIds: ['nope'], guidance: '' })).status, 400);
    assert.equal((await ada('POST', `/jobs/${jobId}/full-notes/estimate`, { sourceIds: [], guidance: 'x'.repeat(8001) })).status, 400);
    await live.scenario({ fullNotes: { remaining: 0 } });
    const quote = (await ada('POST', `/jobs/${jobId}/full-notes/estimate`, { sourceIds: [], guidance: '' })).body;
    const refused = await ada('POST', `/jobs/${jobId}/full-notes/generate`, { quoteId: quote.quoteId });
    assert.equal(refused.status, 402);
    assert.equal(refused.body.error.code, 'PLAN_LIMIT_REACHED');
    await live.scenario({ aiConsent: { allowed: false } });
    const consent = await ada('POST', `/jobs/${jobId}/full-notes/estimate`, { sourceIds: [], guidance: '' });
    assert.equal(consent.body.error.code, 'AI_CONSENT_REQUIRED');
    await live.scenario({ fullNotes: { notReady: true } });
    assert.equal((await ada('GET', `/jobs/${jobId}/full-notes`)).body.error.code, 'FULL_NOTES_NOT_READY');
  });

  it('turns a suggestion into one task of the Note, once, and only for the current reading', async () => {
    await live.scenario({ fullNotes: { stepMs: 0 } });
    const ada = call('user_ada');
    const jobId = completedJob('meeting');
    const quote = (await ada('POST', `/jobs/${jobId}/full-notes/estimate`, { sourceIds: [], guidance: '' })).body;
    await ada('POST', `/jobs/${jobId}/full-notes/generate`, { quoteId: quote.quoteId });
    const reading = (await ada('GET', `/jobs/${jobId}/full-notes`)).body.reading;
    const suggestion = reading.taskSuggestions[0];
    const before = (await ada('GET', `/jobs/${jobId}/tasks`)).body.tasks.length;

    const stale = await ada('POST', `/jobs/${jobId}/full-notes/task-suggestions/accept`, { readingId: 'reading_old', suggestionId: suggestion.id });
    assert.equal(stale.status, 409);
    const accepted = await ada('POST', `/jobs/${jobId}/full-notes/task-suggestions/accept`, { readingId: reading.id, suggestionId: suggestion.id });
    assert.equal(accepted.status, 200);
    assert.equal(accepted.body.task.title, suggestion.title);
    const again = await ada('POST', `/jobs/${jobId}/full-notes/task-suggestions/accept`, { readingId: reading.id, suggestionId: suggestion.id });
    assert.equal(again.body.task.id, accepted.body.task.id);

    const tasks = (await ada('GET', `/jobs/${jobId}/tasks`)).body.tasks;
    assert.equal(tasks.length, before + 1);
    const reread = (await ada('GET', `/jobs/${jobId}/full-notes`)).body.reading;
    assert.equal(reread.taskSuggestions[0].acceptedTaskId, accepted.body.task.id);
  });
});
