import assert from 'node:assert/strict';
import { request } from 'node:http';
import { describe, it } from 'node:test';
import { pseudoRandomChunks } from '../src/pseudoRandom.ts';
import { AUDIO_WINDOW } from '../src/routes/audio.ts';
import { serveInProcess } from './helpers.ts';

const live = serveInProcess();
const { scenario } = live;

const SIZE = 5_000_000;
const EXPECTED = Buffer.concat([...pseudoRandomChunks(SIZE, 7)], SIZE);

function bearer(userId: string) {
  return { authorization: `Bearer ${live.token(userId)}` };
}

async function seed(userId: string, extra: Record<string, unknown> = {}) {
  const res = await fetch(`${live.base}/__test/audio`, {
    method: 'POST',
    body: JSON.stringify({ userId, size: SIZE, seed: 7, contentType: 'audio/mp4', ...extra }),
  });
  assert.equal(res.status, 201);
  return (await res.json()) as { jobId: string; shareToken: string | null };
}

// Headers and body as they come off the wire (fetch hides the framing).
function raw(path: string, headers: Record<string, string>) {
  return new Promise<{ status: number; headers: Record<string, string | string[] | undefined>; body: Buffer }>(
    (resolve, reject) => {
      const req = request({ host: '127.0.0.1', port: live.port, path, headers }, (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (c: Buffer) => chunks.push(c));
        res.on('end', () => resolve({ status: res.statusCode!, headers: res.headers, body: Buffer.concat(chunks) }));
      });
      req.on('error', reject);
      req.end();
    },
  );
}

describe('GET /jobs/{id}/audio', () => {
  const last = SIZE - 1;
  for (const [range, start, end] of [
    [undefined, 0, AUDIO_WINDOW - 1],
    ['bytes=0-99', 0, 99],
    ['bytes=0-9999999', 0, AUDIO_WINDOW - 1],
    ['bytes=4999990-', 4_999_990, last],
    ['bytes=1000000-', 1_000_000, 1_000_000 + AUDIO_WINDOW - 1],
    ['bytes=-500', SIZE - 500, last],
    ['bytes=-20000000', SIZE - AUDIO_WINDOW, last],
  ] as const) {
    it(`answers ${range ?? 'no range'} with bytes ${start}-${end}`, async () => {
      const { jobId } = await seed('user_ada');
      const res = await raw(`/jobs/${jobId}/audio`, { ...bearer('user_ada'), ...(range ? { range } : {}) });
      assert.equal(res.status, 206);
      assert.equal(res.headers['content-range'], `bytes ${start}-${end}/${SIZE}`);
      assert.equal(res.headers['content-length'], String(end - start + 1));
      assert.equal(res.headers['content-type'], 'audio/mp4');
      assert.equal(res.headers['accept-ranges'], 'bytes');
      assert.ok(res.body.equals(EXPECTED.subarray(start, end + 1)));
    });
  }

  for (const range of ['bytes=5000000-', 'bytes=-0', 'bytes=5-4', 'bytes=0-10,20-30', 'Bytes=0-10', 'bytes= 0-10', 'items=0-10', 'bytes=-']) {
    it(`refuses ${range} with 416 and the size`, async () => {
      const { jobId } = await seed('user_ada');
      const res = await raw(`/jobs/${jobId}/audio`, { ...bearer('user_ada'), range });
      assert.equal(res.status, 416);
      assert.equal(res.headers['content-range'], `bytes */${SIZE}`);
    });
  }

  it('is for the owner only', async () => {
    const { jobId } = await seed('user_ada');
    assert.equal((await raw(`/jobs/${jobId}/audio`, {})).status, 401);
    assert.equal((await raw(`/jobs/${jobId}/audio`, bearer('user_grace'))).status, 404);
    assert.equal((await raw('/jobs/job_missing/audio', bearer('user_ada'))).status, 404);
  });

  it('test modes: the whole file with 200, a chunked window, the whole file with 206', async () => {
    const { jobId } = await seed('user_ada');
    const path = `/jobs/${jobId}/audio`;
    await scenario({ audio: { answer: 'full' } });
    const full = await raw(path, { ...bearer('user_ada'), range: 'bytes=0-99' });
    assert.equal(full.status, 200);
    assert.equal(full.body.length, SIZE);

    await scenario({ audio: { answer: 'chunked' } });
    const chunked = await raw(path, { ...bearer('user_ada'), range: 'bytes=0-999' });
    assert.equal(chunked.status, 206);
    assert.equal(chunked.headers['content-length'], undefined);
    assert.equal(chunked.headers['transfer-encoding'], 'chunked');
    assert.ok(chunked.body.equals(EXPECTED.subarray(0, 1000)));

    await scenario({ audio: { answer: 'unbounded' } });
    const uncut = await raw(path, { ...bearer('user_ada'), range: 'bytes=0-99' });
    assert.equal(uncut.status, 206);
    assert.equal(uncut.headers['content-length'], String(SIZE));
  });
});

describe('GET /shared-notes/{token}/audio', () => {
  it('serves a shared recording with or without a session; a bad session or token is refused', async () => {
    const { shareToken } = await seed('user_ada', { shared: true });
    assert.equal(shareToken?.length, 43);
    const path = `/shared-notes/${shareToken}/audio`;
    const open = await raw(path, { range: 'bytes=10-19' });
    assert.equal(open.status, 206);
    assert.ok(open.body.equals(EXPECTED.subarray(10, 20)));
    assert.equal((await raw(path, { ...bearer('user_grace'), range: 'bytes=0-0' })).status, 206);
    assert.equal((await raw(path, { authorization: 'Bearer not-a-session' })).status, 401);
    assert.equal((await raw(`/shared-notes/${'A'.repeat(43)}/audio`, {})).status, 404);
  });
});
