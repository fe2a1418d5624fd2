import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { serveInProcess } from './helpers.ts';

const live = serveInProcess();

const NAME = 'Quorvi-1.5.0-arm64.app.tar.gz';
const ARCHIVE_PATH = `/downloads/desktop/${NAME}`;
const ARCHIVE = Buffer.from(Array.from({ length: 4099 }, (_, i) => (i * 7 + 3) & 0xff));

function release(url: string) {
  return {
    version: '1.5.0',
    notes: '',
    pub_date: '2026-12-01T00:00:00Z',
    platforms: { 'linux-x86_64': { url, signature: 'sig' } },
  };
}

async function post(path: string, body: string | Buffer) {
  const res = await fetch(live.base + path, { method: 'POST', body });
  assert.equal(res.status, 200, `${path}: ${await res.text()}`);
}

async function publish(url = `http://127.0.0.1:4000${ARCHIVE_PATH}`) {
  await post('/__test/update-feed', JSON.stringify(release(url)));
  await post('/__test/update-archive', ARCHIVE);
}

async function bytes(res: Response): Promise<Buffer> {
  return Buffer.from(await res.arrayBuffer());
}

describe('update archive', () => {
  it('answers the archive as an octet stream at the name the release document gives', async () => {
    await publish();
    const res = await fetch(live.base + ARCHIVE_PATH);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'application/octet-stream');
    assert.equal(res.headers.get('content-length'), String(ARCHIVE.length));
    assert.deepEqual(await bytes(res), ARCHIVE);
  });

  it('answers 404 for every other name, and without an archive or a document', async () => {
    const cases: [string, () => Promise<void>, string][] = [
      ['another version', publish, '/downloads/desktop/Quorvi-1.4.0-arm64.app.tar.gz'],
      ['a document pointing elsewhere', () => publish(`http://127.0.0.1:4000/other/${NAME}`), ARCHIVE_PATH],
      ['no document', () => post('/__test/update-archive', ARCHIVE), ARCHIVE_PATH],
      [
        'no archive',
        () => post('/__test/update-feed', JSON.stringify(release(`http://127.0.0.1:4000${ARCHIVE_PATH}`))),
        ARCHIVE_PATH,
      ],
    ];
    for (const [what, setUp, path] of cases) {
      live.service.state.reset();
      await setUp();
      const res = await fetch(live.base + path);
      assert.equal(res.status, 404, what);
      assert.equal(((await res.json()) as { error: { code: string } }).error.code, 'NOT_FOUND', what);
    }
  });

  it('redirect mode sends the client elsewhere, where only a following client gets the archive', async () => {
    await publish();
    await post('/__test/scenario', JSON.stringify({ updateArchive: { answer: 'redirect' } }));
    const moved = await fetch(live.base + ARCHIVE_PATH, { redirect: 'manual' });
    assert.equal(moved.status, 302);
    assert.equal(moved.headers.get('location'), `/downloads/desktop/redirected/${NAME}`);
    assert.deepEqual(await bytes(await fetch(live.base + ARCHIVE_PATH)), ARCHIVE);
    assert.equal((await fetch(`${live.base}/downloads/desktop/redirected/Quorvi-1.4.0-arm64.app.tar.gz`)).status, 404);
  });

  it('tampered mode changes exactly one byte of the answer and none of the stored archive', async () => {
    await publish();
    await post('/__test/scenario', JSON.stringify({ updateArchive: { answer: 'tampered' } }));
    const tampered = await bytes(await fetch(live.base + ARCHIVE_PATH));
    assert.equal(tampered.length, ARCHIVE.length);
    assert.equal(tampered.filter((b, i) => b !== ARCHIVE[i]).length, 1);

    await post('/__test/scenario', JSON.stringify({ updateArchive: null }));
    assert.deepEqual(await bytes(await fetch(live.base + ARCHIVE_PATH)), ARCHIVE);
  });

  it('refuses an unknown mode with a clear error instead of serving the archive', async () => {
    await publish();
    await post('/__test/scenario', JSON.stringify({ updateArchive: { answer: 'garbled' } }));
    const res = await fetch(live.base + ARCHIVE_PATH);
    assert.equal(res.status, 400);
    assert.match(((await res.json()) as { error: { message: string } }).error.message, /"redirect" or "tampered"/);
  });

  it('fails with the status the scenario sets for the archive route', async () => {
    await publish();
    await post('/__test/scenario', JSON.stringify({ fail: { 'GET /downloads/desktop/:file': 500 } }));
    assert.equal((await fetch(live.base + ARCHIVE_PATH)).status, 500);
    // The feed is another route and still answers.
    assert.equal((await fetch(`${live.base}/downloads/desktop/latest.json`)).status, 200);
  });
});

describe('update hit counter', () => {
  it('counts the GET requests of the feed and the archive per path until the log is cleared', async () => {
    await publish();
    await post('/__test/scenario', JSON.stringify({ updateArchive: { answer: 'redirect' } }));
    await fetch(`${live.base}/downloads/desktop/latest.json`).then((r) => r.arrayBuffer());
    await fetch(`${live.base}/downloads/desktop/latest.json`).then((r) => r.arrayBuffer());
    await fetch(live.base + ARCHIVE_PATH).then((r) => r.arrayBuffer());
    await fetch(`${live.base}/health`).then((r) => r.arrayBuffer());

    const counted = await (await fetch(`${live.base}/__test/update-hits`)).json();
    assert.deepEqual(counted, {
      hits: {
        '/downloads/desktop/latest.json': 2,
        [ARCHIVE_PATH]: 1,
        [`/downloads/desktop/redirected/${NAME}`]: 1,
      },
    });

    assert.equal((await fetch(`${live.base}/__test/requests`, { method: 'DELETE' })).status, 200);
    assert.deepEqual(await (await fetch(`${live.base}/__test/update-hits`)).json(), { hits: {} });
  });
});
