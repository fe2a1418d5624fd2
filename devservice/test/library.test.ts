import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { SEED_NOTE_COUNT } from '../src/routes/librarySeed.ts';
import { createJob } from '../src/routes/uploads.ts';
import { read, serveInProcess } from './helpers.ts';

const live = serveInProcess();

function client(userId = 'user_ada') {
  const call = live.as(userId);
  return async (method: string, path: string, body?: unknown) => {
    const res = await call(path, {
      method,
      ...(body === undefined ? {} : { headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }),
    });
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    return { status: res.status, body: (await res.json()) as any };
  };
}

async function seeded(userId = 'user_ada') {
  const res = await fetch(`${live.base}/__test/seed`, { method: 'POST', body: JSON.stringify({ enabled: true }) });
  assert.equal(res.status, 200);
  return client(userId);
}

describe('library pages', () => {
  it('pages by 50 with nextOffset, pinned Notes first, archived ones left out of All', async () => {
    const ada = await seeded();
    const first = await ada('GET', '/notes/library?view=all&offset=0');
    assert.equal(first.status, 200);
    const { counts, total, notes, nextOffset } = first.body;
    assert.equal(counts.all + counts.archived, SEED_NOTE_COUNT);
    assert.equal(total, counts.all);
    assert.equal(notes.length, 50);
    assert.equal(nextOffset, 50);
    const pinned = notes.filter((n: { pinnedAt: string | null }) => n.pinnedAt !== null);
    assert.ok(pinned.length >= 3);
    assert.deepEqual(notes.slice(0, pinned.length), pinned, 'pinned Notes lead the first page');
    assert.ok(notes.every((n: { archivedAt: string | null }) => n.archivedAt === null));

    const last = await ada('GET', `/notes/library?offset=${Math.floor((total - 1) / 50) * 50}`);
    assert.equal(last.body.nextOffset, null);
    assert.equal(last.body.notes.length, total - Math.floor((total - 1) / 50) * 50);

    const archived = await ada('GET', '/notes/library?view=archived');
    assert.equal(archived.body.total, counts.archived);
    assert.ok(archived.body.notes.every((n: { archivedAt: string | null }) => n.archivedAt !== null));
  });

  it('a search answers matches whose ranges lie inside their text, and the excerpt holds the text', async () => {
    const ada = await seeded();
    const { body } = await ada('GET', `/notes/library?q=${encodeURIComponent('  Billing ')}`);
    assert.ok(body.total > 0);
    for (const note of body.notes) {
      const { match } = note;
      assert.ok(match, 'every hit carries its match');
      assert.ok(['title', 'summary', 'notes', 'transcript', 'map'].includes(match.section));
      assert.ok(match.excerpt.includes(match.text), match.excerpt);
      assert.ok(match.ranges.length > 0);
      for (const r of match.ranges) assert.equal(match.text.slice(r.start, r.end).toLowerCase(), 'billing');
      assert.match(match.fingerprint, /^[A-Za-z0-9_-]{16}$/);
    }
    const none = await ada('GET', '/notes/library?q=zzzxq');
    assert.deepEqual([none.body.total, none.body.notes, none.body.nextOffset], [0, [], null]);
  });

  it('the shared scope lists Notes shared with the user, with their tokens and their own folders', async () => {
    const ada = await seeded();
    const { body } = await ada('GET', '/notes/library?scope=shared');
    assert.ok(body.total > 0);
    assert.ok(body.notes.every((n: { shareToken?: string }) => /^[A-Za-z0-9_-]{43}$/.test(n.shareToken ?? '')));
    assert.deepEqual(body.folders.map((f: { name: string }) => f.name), ['From the team']);
    const own = await ada('GET', '/notes/library');
    assert.ok(own.body.notes.every((n: { shareToken?: string }) => n.shareToken === undefined));
    assert.equal((await ada('GET', '/notes/library?scope=other')).status, 400);
  });

  it('another user sees none of it', async () => {
    await seeded();
    const ada = client();
    const id = (await ada('GET', '/notes/library')).body.notes[0].job.id;
    const bob = client('user_bob');
    const answer = await bob('PATCH', '/notes/library/organization', { jobIds: [id], pinned: true });
    assert.equal(answer.status, 404);
    assert.equal((await bob('DELETE', `/jobs/${id}`)).status, 404);
  });
});

describe('organising Notes and folders', () => {
  it('pins, archives, files and unfiles; a removed folder leaves its Notes unfiled', async () => {
    const ada = client();
    const a = createJob(live.service.state, 'user_ada', 'meeting', null).job.id;
    const b = createJob(live.service.state, 'user_ada', 'study', null).job.id;
    const created = await ada('POST', '/notes/folders', { name: '  Planning  ' });
    assert.equal(created.status, 201);
    const folder = created.body.folder;
    assert.equal(folder.name, 'Planning');

    assert.equal((await ada('PATCH', '/notes/library/organization', { jobIds: [a, b], folderId: folder.id })).status, 200);
    let page = (await ada('GET', `/notes/library?folderId=${folder.id}`)).body;
    assert.equal(page.total, 2);
    assert.equal(page.folders[0].noteCount, 2);
    assert.deepEqual(page.counts, { all: 2, unfiled: 0, archived: 0 });

    await ada('PATCH', '/notes/library/organization', { jobIds: [a], archived: true });
    await ada('PATCH', '/notes/library/organization', { jobIds: [b], pinned: true });
    page = (await ada('GET', '/notes/library')).body;
    assert.deepEqual(page.counts, { all: 1, unfiled: 0, archived: 1 });
    assert.ok(page.notes[0].pinnedAt);

    assert.equal((await ada('DELETE', `/notes/folders/${folder.id}`)).status, 200);
    page = (await ada('GET', '/notes/library?view=unfiled')).body;
    assert.equal(page.total, 1);
    assert.equal(page.notes[0].folder, null);
    assert.equal((await ada('GET', `/notes/library?folderId=${folder.id}`)).status, 404);
  });

  it('refuses malformed changes with 400 and unknown folders with 404', async () => {
    const ada = client();
    const a = createJob(live.service.state, 'user_ada', 'meeting', null).job.id;
    const cases: [unknown, number][] = [
      [{ jobIds: [], pinned: true }, 400],
      [{ jobIds: [a] }, 400],
      [{ jobIds: [a], pinned: true, archived: true }, 400],
      [{ jobIds: [a], pinned: 'yes' }, 400],
      [{ jobIds: [a], folderId: 'fld_missing' }, 404],
      [{ jobIds: [a], folderId: null }, 200],
    ];
    for (const [body, status] of cases) {
      assert.equal((await ada('PATCH', '/notes/library/organization', body)).status, status, JSON.stringify(body));
    }
    for (const name of ['   ', 'x'.repeat(121), 7]) {
      assert.equal((await ada('POST', '/notes/folders', { name })).status, 400);
    }
  });

  it('answers PLAN_LIMIT_REACHED with the figure at the limit, counting both scopes', async () => {
    await live.scenario({ billing: { usage: { folders: { used: 0, limit: 2 } } } });
    const ada = client();
    assert.equal((await ada('POST', '/notes/folders', { name: 'One' })).status, 201);
    assert.equal((await ada('POST', '/notes/folders?scope=shared', { name: 'Two' })).status, 201);
    const refused = await ada('POST', '/notes/folders', { name: 'Three' });
    assert.equal(refused.status, 402);
    assert.equal(refused.body.error.code, 'PLAN_LIMIT_REACHED');
    assert.deepEqual(refused.body.error.details, { resource: 'folders', used: 2, limit: 2 });
    await live.scenario({ billing: { usage: { folders: { limit: 'unlimited' } } } });
    assert.equal((await ada('POST', '/notes/folders', { name: 'Three' })).status, 201);
  });

  it('keeps a custom order until alphabetical order is asked for again', async () => {
    const ada = client();
    const ids: string[] = [];
    for (const name of ['beta', 'Alpha', 'gamma']) ids.push((await ada('POST', '/notes/folders', { name })).body.folder.id);
    const names = async () => (await ada('GET', '/notes/library')).body.folders.map((f: { name: string }) => f.name);
    assert.deepEqual(await names(), ['Alpha', 'beta', 'gamma']);
    assert.equal((await ada('PUT', '/notes/folders/order', { folderIds: [ids[2], ids[0], ids[1]] })).status, 200);
    assert.deepEqual(await names(), ['gamma', 'beta', 'Alpha']);
    await ada('POST', '/notes/folders', { name: 'aardvark' });
    assert.deepEqual(await names(), ['gamma', 'beta', 'Alpha', 'aardvark'], 'a new folder joins the end');
    assert.equal((await ada('PUT', '/notes/folders/order', { folderIds: [ids[0]] })).status, 400, 'every folder once');
    await ada('PUT', '/notes/folders/order', { folderIds: null });
    assert.deepEqual(await names(), ['aardvark', 'Alpha', 'beta', 'gamma']);
  });
});

describe('jobs list and removal', () => {
  it('lists own jobs newest first and removes one from the library too', async () => {
    const ada = client();
    const first = createJob(live.service.state, 'user_ada', 'meeting', null).job;
    first.createdAt = '2026-01-01T10:00:00.000Z';
    const second = createJob(live.service.state, 'user_ada', 'general', null).job;
    createJob(live.service.state, 'user_bob', 'general', null);
    const listed = await ada('GET', '/jobs');
    assert.deepEqual(listed.body.jobs.map((j: { id: string }) => j.id), [second.id, first.id]);
    assert.deepEqual((await ada('DELETE', `/jobs/${second.id}`)).body, { deleted: true });
    assert.equal((await ada('GET', `/jobs/${second.id}`)).status, 404);
    assert.equal((await read(live.as('user_ada')('/notes/library'))).total, 1);
  });
});
