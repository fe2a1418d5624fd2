import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { describe, it } from 'node:test';
import { shareNoteWith } from '../src/routes/library.ts';
import { syntheticRecording } from '../src/routes/recording.ts';
import { addSource, FIXTURE_PDF } from '../src/routes/sources.ts';
import { createJob } from '../src/routes/uploads.ts';
import { read, serveInProcess } from './helpers.ts';

const live = serveInProcess();

function sharedIntoLibrary(reader: string, inputType: 'audio' | 'document' = 'audio') {
  const stored = createJob(live.service.state, 'user_owner', 'meeting', inputType === 'audio' ? syntheticRecording(90_000) : null, inputType);
  stored.job.status = 'completed';
  const token = randomBytes(32).toString('base64url');
  shareNoteWith(live.service.state, reader, stored.job.id, token);
  return { jobId: stored.job.id, token };
}

describe('shared notes', () => {
  it('opens for the people it was shared with, with its recording, sources and original', async () => {
    const { jobId, token } = sharedIntoLibrary('user_ada');
    addSource(live.service.state, jobId, { title: 'Brief', type: 'document', text: 'Brief text', bytes: FIXTURE_PDF, filename: 'brief.pdf', readingSince: null, settled: 'ready' });
    addSource(live.service.state, jobId, { title: 'Recording context', type: 'text', purpose: 'recording_context', text: 'People: Ada', readingSince: null, settled: 'ready' });
    const ada = live.as('user_ada');
    const record = await read(ada(`/shared-notes/${token}`));
    assert.equal(record.result.job.id, jobId);
    assert.deepEqual(record.recording, { durationMs: 90_000 });
    assert.deepEqual(record.sources.map((s: { title: string }) => s.title), ['Brief']);
    assert.equal(record.originalPdf, false);

    const sourceId = record.sources[0].id;
    assert.equal((await read(ada(`/shared-notes/${token}/sources/${sourceId}`))).source.text, 'Brief text');
    const file = await ada(`/shared-notes/${token}/sources/${sourceId}/document`);
    assert.equal(file.headers.get('content-type'), 'application/pdf');
    const audio = await ada(`/shared-notes/${token}/audio`, { headers: { range: 'bytes=0-3' } });
    assert.equal(audio.status, 206);
    assert.equal(Buffer.from(await audio.arrayBuffer()).toString('latin1'), 'RIFF');
  });

  it('tells guests to sign in, other readers that it is not theirs, and unknown tokens apart', async () => {
    const { token } = sharedIntoLibrary('user_ada');
    const cases: [string, Promise<Response>, number, string][] = [
      ['guest', fetch(`${live.base}/shared-notes/${token}`), 401, 'SHARED_NOTE_SIGN_IN_REQUIRED'],
      ['other reader', live.as('user_grace')(`/shared-notes/${token}`), 403, 'SHARED_NOTE_SIGN_IN_REQUIRED'],
      ['unknown token', fetch(`${live.base}/shared-notes/${'x'.repeat(43)}`), 404, 'NOT_FOUND'],
      ['malformed token', fetch(`${live.base}/shared-notes/short`), 404, 'NOT_FOUND'],
      ['bad bearer', fetch(`${live.base}/shared-notes/${token}`, { headers: { authorization: 'Bearer nope' } }), 401, 'UNAUTHORIZED'],
    ];
    for (const [name, answer, status, code] of cases) {
      const res = await answer;
      assert.equal(res.status, status, name);
      assert.equal((await read(res)).error.code, code, name);
    }
  });

  it('opens a restricted link for the owner and the people invited by e-mail only', async () => {
    const owner = live.as('user_owner');
    const stored = createJob(live.service.state, 'user_owner', 'meeting', null, 'text');
    stored.job.status = 'completed';
    const { token } = await read(owner(`/jobs/${stored.job.id}/sharing`));
    await owner(`/jobs/${stored.job.id}/sharing`, { method: 'PATCH', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ inviteEmail: 'Grace@Quorvi.test' }) });
    const status = async (user: string) => (await live.as(user)(`/shared-notes/${token}`)).status;
    assert.deepEqual(
      { owner: await status('user_owner'), invited: await status('user_grace'), other: await status('user_ada') },
      { owner: 200, invited: 200, other: 403 },
    );
  });

  it('opens a link shared with anyone for guests, with the original PDF of a document Note', async () => {
    const owner = live.as('user_owner');
    const stored = createJob(live.service.state, 'user_owner', 'study', null, 'document');
    stored.job.status = 'completed';
    const { token } = await read(owner(`/jobs/${stored.job.id}/sharing`));
    const guest = () => fetch(`${live.base}/shared-notes/${token}`);
    assert.equal((await guest()).status, 401);
    await owner(`/jobs/${stored.job.id}/sharing`, { method: 'PATCH', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ mode: 'anyone' }) });
    const record = await read(guest());
    assert.equal(record.originalPdf, true);
    assert.equal(record.recording, null);
    const original = await fetch(`${live.base}/shared-notes/${token}/document`);
    assert.deepEqual(Buffer.from(await original.arrayBuffer()), FIXTURE_PDF);
  });
});
