import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { describe, it } from 'node:test';
import { updateArchive } from '../src/routes/updates.ts';
import { serveInProcess } from './helpers.ts';

const live = serveInProcess();
const { scenario } = live;

const FEED = '/downloads/desktop/latest.json';
const RELEASE = {
  version: '1.5.0',
  notes: 'Fixes.',
  pub_date: '2026-12-01T00:00:00Z',
  platforms: { 'darwin-aarch64': { url: 'http://127.0.0.1:4000/downloads/desktop/Quorvi-1.5.0-arm64.app.tar.gz', signature: 'sig' } },
};

function post(path: string, body: string | Buffer) {
  return fetch(live.base + path, { method: 'POST', body });
}

describe('update feed', () => {
  it('answers 204 without a body until a document is set, and again after null', async () => {
    const none = await fetch(live.base + FEED);
    assert.equal(none.status, 204);
    assert.equal(await none.text(), '');

    assert.equal((await post('/__test/update-feed', JSON.stringify(RELEASE))).status, 200);
    const offered = await fetch(live.base + FEED);
    assert.equal(offered.status, 200);
    assert.match(offered.headers.get('content-type') ?? '', /^application\/json/);
    assert.deepEqual(await offered.json(), RELEASE);

    assert.equal((await post('/__test/update-feed', 'null')).status, 200);
    assert.equal((await fetch(live.base + FEED)).status, 204);
  });

  it('refuses a feed that is neither an object nor null, keeping the one before', async () => {
    await post('/__test/update-feed', JSON.stringify(RELEASE));
    for (const body of ['[1]', '"1.5.0"', 'not json']) {
      const res = await post('/__test/update-feed', body);
      assert.equal(res.status, 400, body);
      assert.equal(((await res.json()) as { error: { code: string } }).error.code, 'BAD_REQUEST');
    }
    assert.deepEqual(await (await fetch(live.base + FEED)).json(), RELEASE);
  });

  it('redirect mode points at a copy of the feed, which only a following client would see', async () => {
    await post('/__test/update-feed', JSON.stringify(RELEASE));
    await scenario({ updateFeed: { answer: 'redirect' } });
    const moved = await fetch(live.base + FEED, { redirect: 'manual' });
    assert.equal(moved.status, 302);
    assert.equal(moved.headers.get('location'), '/downloads/desktop/redirected/latest.json');
    const followed = await fetch(live.base + FEED);
    assert.deepEqual(await followed.json(), RELEASE);
  });

  it('invalid mode answers 200 with something that is not a release document', async () => {
    await post('/__test/update-feed', JSON.stringify(RELEASE));
    await scenario({ updateFeed: { answer: 'invalid' } });
    const res = await fetch(live.base + FEED);
    assert.equal(res.status, 200);
    assert.equal(typeof (await res.json()), 'string');
  });

  it('keeps the raw archive bytes until reset', async () => {
    const bytes = Buffer.from([0x1f, 0x8b, 0x08, 0x00, 0xff, 0x00, 0x0d, 0x0a]);
    const res = await post('/__test/update-archive', bytes);
    assert.deepEqual(await res.json(), { size: 8, sha256: createHash('sha256').update(bytes).digest('hex') });
    assert.deepEqual(updateArchive(live.service.state), bytes);
    await post('/__test/reset', '');
    assert.equal(updateArchive(live.service.state), null);
    assert.equal((await fetch(live.base + FEED)).status, 204);
  });
});
