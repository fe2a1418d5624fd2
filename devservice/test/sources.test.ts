import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createJob } from '../src/routes/uploads.ts';
import { FIXTURE_PDF } from '../src/routes/sources.ts';
import { eventually, read, serveInProcess } from './helpers.ts';

const live = serveInProcess();

function finished(inputType: 'audio' | 'text' | 'document' = 'audio'): string {
  const stored = createJob(live.service.state, 'user_ada', 'meeting', null, inputType);
  stored.job.status = 'completed';
  return stored.job.id;
}

function documentForm(name: string, bytes: Buffer, title?: string): FormData {
  const form = new FormData();
  form.append('document', new Blob([bytes]), name);
  if (title) form.append('title', title);
  return form;
}

describe('sources', () => {
  it('keeps what uploaded when one of three fails, and a retry with the same key stores nothing twice', async () => {
    const ada = live.as('user_ada');
    const id = finished();
    await live.scenario({ sources: { failUploads: ['b.txt'], stepMs: 0 } });
    const send = (name: string, key: string) =>
      ada(`/jobs/${id}/sources/document`, { method: 'POST', headers: { 'idempotency-key': key }, body: documentForm(name, Buffer.from(`text of ${name}`)) });

    const answers = [await send('a.pdf', 'k-a'), await send('b.txt', 'k-b'), await send('c.md', 'k-c')];
    assert.deepEqual(answers.map((r) => r.status), [201, 503, 201]);
    await live.scenario({ sources: { failUploads: null } });
    const retried = await send('b.txt', 'k-b');
    assert.equal(retried.status, 201);
    const again = await send('b.txt', 'k-b');
    assert.equal(again.status, 200, 'the same key answers the source it made');
    assert.equal((await read(again)).source.id, (await read(retried)).source.id);

    const { sources } = await read(ada(`/jobs/${id}/sources`));
    assert.deepEqual(sources.map((s: { title: string }) => s.title), ['a', 'c', 'b']);
  });

  it('reads a PDF page by page, then offers its text and its original', async () => {
    const ada = live.as('user_ada');
    const id = finished();
    await live.scenario({ sources: { stepMs: 150 } });
    const made = await ada(`/jobs/${id}/sources/document`, { method: 'POST', body: documentForm('brief.pdf', FIXTURE_PDF, 'Brief') });
    const { source } = await read(made);
    assert.equal(source.status, 'uploaded');
    const extracting = await eventually(async () => {
      const s = (await read(ada(`/jobs/${id}/sources/${source.id}`))).source;
      return s.status === 'extracting' ? s : undefined;
    });
    assert.deepEqual(extracting.readingProgress, { current: 0, total: 2 });
    const ready = await eventually(async () => {
      const s = (await read(ada(`/jobs/${id}/sources/${source.id}`))).source;
      return s.status === 'ready' ? s : undefined;
    });
    assert.match(ready.text, /Project brief/);
    assert.equal(ready.extractionReport.totalUnits, 2);
    const original = await ada(`/jobs/${id}/sources/${source.id}/original`);
    assert.equal(original.headers.get('content-type'), 'application/pdf');
    assert.deepEqual(Buffer.from(await original.arrayBuffer()), FIXTURE_PDF);
  });

  it('fails a read as told, and reads it again on retry', async () => {
    const ada = live.as('user_ada');
    const id = finished();
    await live.scenario({ sources: { stepMs: 0, failReading: ['scan.pdf'] } });
    const { source } = await read(ada(`/jobs/${id}/sources/document`, { method: 'POST', body: documentForm('scan.pdf', FIXTURE_PDF) }));
    const failed = (await read(ada(`/jobs/${id}/sources`))).sources[0];
    assert.equal(failed.status, 'failed');
    assert.ok(failed.errorMessage);
    await live.scenario({ sources: { failReading: null } });
    const retry = await ada(`/jobs/${id}/sources/${source.id}/retry`, { method: 'POST' });
    assert.equal(retry.status, 200);
    assert.equal((await read(ada(`/jobs/${id}/sources`))).sources[0].status, 'ready');
    assert.equal((await ada(`/jobs/${id}/sources/${source.id}/retry`, { method: 'POST' })).status, 409);
  });

  it('keeps the recording context as a hidden source and restarts the Note for each change', async () => {
    const ada = live.as('user_ada');
    const id = finished('audio');
    const put = (body: unknown) =>
      ada(`/jobs/${id}/recording-context`, { method: 'PUT', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
    assert.equal((await put({ expectedGenerationCost: 1 })).status, 400, 'nothing to save');
    assert.equal((await put({ expectedGenerationCost: 0, people: 'Ada' })).status, 409, 'no included update offered');
    const saved = await put({ expectedGenerationCost: 1, people: 'Ada, Grace' });
    assert.equal(saved.status, 200);
    const { data } = await read(saved);
    assert.equal(data.id, id);
    assert.notEqual(data.status, 'completed');
    const { sources } = await read(ada(`/jobs/${id}/sources`));
    assert.deepEqual(sources.map((s: { purpose: string }) => s.purpose), ['recording_context']);

    await live.scenario({ jobs: { stepMs: 0 } });
    assert.equal((await read(ada(`/jobs/${id}`))).job.status, 'completed');
    const status = await read(ada(`/jobs/${id}/recording-context`));
    assert.equal(status.recordingContext.people, 'Ada, Grace');

    const removed = await ada(`/jobs/${id}/recording-context`, { method: 'DELETE' });
    assert.equal(removed.status, 200);
    assert.equal((await read(removed)).data.id, id);
    assert.deepEqual((await read(ada(`/jobs/${id}/sources`))).sources, []);
  });

  it('refreshes with ready sources only', async () => {
    const ada = live.as('user_ada');
    const id = finished('text');
    await live.scenario({ sources: { stepMs: 0 } });
    const { source } = await read(
      ada(`/jobs/${id}/sources/text`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ text: 'Agenda', title: ' Agenda ' }) }),
    );
    assert.equal(source.title, 'Agenda');
    const refresh = (body: unknown) =>
      ada(`/jobs/${id}/refresh`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
    assert.equal((await refresh({ sourceIds: ['src_unknown'] })).status, 400);
    const accepted = await refresh({ sourceIds: [source.id], guidance: 'Keep it short.' });
    assert.equal(accepted.status, 200);
    assert.equal((await read(accepted)).data.id, id);
  });
});
