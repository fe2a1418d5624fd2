import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createJob } from '../src/routes/uploads.ts';
import { read, serveInProcess } from './helpers.ts';

const live = serveInProcess();

interface Frame {
  event: string;
  data: any; // eslint-disable-line @typescript-eslint/no-explicit-any
  at: number;
}

function completedNote(userId = 'user_ada', title = 'Launch review') {
  const stored = createJob(live.service.state, userId, 'meeting', null, 'text');
  stored.job.status = 'completed';
  stored.job.title = title;
  return stored.job.id;
}

async function allowAi() {
  await live.scenario({ aiConsent: { allowed: true } });
}

function post(userId: string, path: string, body?: unknown) {
  return live.as(userId)(path, {
    method: 'POST',
    headers: body === undefined ? {} : { 'content-type': 'application/json', accept: 'text/event-stream' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
}

// Reads the whole stream; `broken` tells whether it ended by a connection error.
async function frames(res: Response, stopAfterMs?: number): Promise<{ frames: Frame[]; broken: boolean }> {
  const start = Date.now();
  const out: Frame[] = [];
  const reader = res.body!.getReader();
  // A silent stream never ends by itself.
  const timer = stopAfterMs === undefined ? undefined : setTimeout(() => void reader.cancel().catch(() => {}), stopAfterMs);
  const decoder = new TextDecoder();
  let buffer = '';
  let broken = false;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      buffer += decoder.decode(value, { stream: true });
      let end = buffer.indexOf('\n\n');
      while (end >= 0) {
        const lines = buffer.slice(0, end).split('\n');
        buffer = buffer.slice(end + 2);
        const event = lines.find((l) => l.startsWith('event: '))!.slice(7);
        const data = JSON.parse(lines.find((l) => l.startsWith('data: '))!.slice(6));
        out.push({ event, data, at: Date.now() - start });
        end = buffer.indexOf('\n\n');
      }
    }
  } catch {
    broken = true;
  } finally {
    clearTimeout(timer);
  }
  return { frames: out, broken };
}

function ask(userId: string, jobId: string, question = 'What did we decide?') {
  return post(userId, '/assistant/conversations/stream', {
    scope: { type: 'note', jobId },
    question,
    clientMessageId: 'c-1',
    reasoningMode: 'standard',
  });
}

async function conversation(userId: string, id: string, query = '') {
  return read(live.as(userId)(`/assistant/conversations/${id}${query}`));
}

describe('assistant streams', () => {
  it('writes accepted, statuses, reasoning and deltas over time, then the final answer, and stores the turn', async () => {
    await allowAi();
    await live.scenario({ assistant: { deltaMs: 20 } });
    const jobId = completedNote();
    const res = await ask('user_ada', jobId);
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type')!, /^text\/event-stream/);
    const { frames: got, broken } = await frames(res);
    assert.equal(broken, false);
    assert.equal(got[0]!.event, 'accepted');
    const { conversationId, turnId, title } = got[0]!.data;
    assert.equal(title, 'What did we decide?');
    const names = new Set(got.map((f) => f.event));
    for (const name of ['status', 'reasoning', 'delta', 'complete']) assert.ok(names.has(name), name);
    const deltas = got.filter((f) => f.event === 'delta');
    assert.ok(deltas.length > 5);
    assert.ok(deltas.at(-1)!.at - deltas[0]!.at >= (deltas.length - 2) * 15, 'deltas are spread over time');
    const complete = got.at(-1)!;
    assert.equal(complete.event, 'complete');
    assert.equal(complete.data.answer, deltas.map((f) => f.data.text).join(''));
    assert.equal(complete.data.citations[0].note.id, jobId);

    const { conversation: stored } = await conversation('user_ada', conversationId);
    assert.equal(stored.turns.length, 1);
    assert.deepEqual(
      { id: stored.turns[0].id, status: stored.turns[0].status, answer: stored.turns[0].answer, userContent: stored.turns[0].userContent },
      { id: turnId, status: 'completed', answer: complete.data.answer, userContent: 'What did we decide?' },
    );
  });

  it('a dropped stream leaves a turn that completes on its own', async () => {
    await allowAi();
    await live.scenario({ assistant: { deltaMs: 5, fault: 'drop-after-accepted' } });
    const { frames: got, broken } = await frames(await ask('user_ada', completedNote()));
    assert.equal(broken, true);
    assert.deepEqual(got.map((f) => f.event), ['accepted']);
    const { conversationId, turnId } = got[0]!.data;
    let turn = (await conversation('user_ada', conversationId)).conversation.turns[0];
    assert.equal(turn.status, 'pending');
    for (let i = 0; i < 100 && turn.status === 'pending'; i++) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      turn = (await conversation('user_ada', conversationId)).conversation.turns[0];
    }
    assert.equal(turn.id, turnId);
    assert.equal(turn.status, 'completed');
    assert.ok(turn.answer.length > 0);
  });

  for (const [fault, expected, broken] of [
    ['error-then-drop', ['accepted', 'error'], true],
    ['silent', ['accepted'], false],
    ['silent-before-accepted', [], false],
  ] as const) {
    it(`fault ${fault}`, async () => {
      await allowAi();
      await live.scenario({ assistant: { deltaMs: 5, fault } });
      const res = await ask('user_ada', completedNote());
      assert.equal(res.status, 200);
      const got = await frames(res, 400);
      assert.deepEqual(got.frames.map((f) => f.event), expected);
      if (broken) assert.equal(got.broken, true);
    });
  }

  it('a failed outcome ends the stream with an error event and stores the failure', async () => {
    await allowAi();
    await live.scenario({ assistant: { deltaMs: 0, outcome: 'failed', errorMessage: 'No answer today.' } });
    const { frames: got } = await frames(await ask('user_ada', completedNote()));
    assert.deepEqual(got.at(-1), { ...got.at(-1)!, event: 'error', data: { message: 'No answer today.' } });
    const { conversationId, turnId } = got[0]!.data;
    const turn = (await conversation('user_ada', conversationId)).conversation.turns[0];
    assert.deepEqual([turn.status, turn.errorMessage], ['failed', 'No answer today.']);

    // The retry answers the same turn again, and now completes.
    await live.scenario({ assistant: { outcome: null, errorMessage: null } });
    const retried = await frames(await post('user_ada', `/assistant/conversations/${conversationId}/turns/${turnId}/retry/stream`));
    assert.equal(retried.frames[0]!.data.turnId, turnId);
    assert.equal(retried.frames.at(-1)!.event, 'complete');
    const again = (await conversation('user_ada', conversationId)).conversation.turns;
    assert.deepEqual([again.length, again[0].status, again[0].retryCount], [1, 'completed', 1]);

    const notRetryable = await post('user_ada', `/assistant/conversations/${conversationId}/turns/${turnId}/retry/stream`);
    assert.equal(notRetryable.status, 409);
    assert.equal((await read(notRetryable)).error.code, 'ASSISTANT_TURN_NOT_RETRYABLE');
  });

  it('a retry with the turn-active fault restarts the turn and answers 409', async () => {
    await allowAi();
    await live.scenario({ assistant: { deltaMs: 0, outcome: 'failed' } });
    const { frames: got } = await frames(await ask('user_ada', completedNote()));
    const { conversationId, turnId } = got[0]!.data;
    await live.scenario({ assistant: { outcome: null, fault: 'turn-active' } });
    const res = await post('user_ada', `/assistant/conversations/${conversationId}/turns/${turnId}/retry/stream`);
    assert.equal(res.status, 409);
    assert.equal((await read(res)).error.code, 'ASSISTANT_TURN_ACTIVE');
    assert.equal((await conversation('user_ada', conversationId)).conversation.turns[0].status, 'pending');
  });

  it('refuses without AI consent, with the consent fault, and answers 503 before the stream', async () => {
    const jobId = completedNote();
    const refused = await ask('user_ada', jobId);
    assert.equal(refused.status, 403);
    assert.equal((await read(refused)).error.code, 'AI_CONSENT_REQUIRED');
    await allowAi();
    await live.scenario({ assistant: { fault: 'consent' } });
    assert.equal((await read(ask('user_ada', jobId))).error.code, 'AI_CONSENT_REQUIRED');
    await live.scenario({ assistant: { fault: 'unavailable' } });
    const busy = await ask('user_ada', jobId);
    assert.equal(busy.status, 503);
    assert.equal((await read(busy)).error.code, 'SERVICE_UNAVAILABLE');
    const list = await read(live.as('user_ada')('/assistant/conversations?scope=note'));
    assert.deepEqual(list.conversations, [], 'nothing was stored');
  });

  it('another user’s Note and a bad body are refused', async () => {
    await allowAi();
    const other = completedNote('user_bob');
    assert.equal((await ask('user_ada', other)).status, 404);
    const bad = await post('user_ada', '/assistant/conversations/stream', { scope: { type: 'note', jobId: other } });
    assert.equal(bad.status, 400);
  });
});

describe('saved conversations', () => {
  it('lists by scope and Note, newest first; follow-ups join the conversation; delete removes it', async () => {
    await allowAi();
    await live.scenario({ assistant: { deltaMs: 0 } });
    const a = completedNote('user_ada', 'A');
    const b = completedNote('user_ada', 'B');
    const first = (await frames(await ask('user_ada', a, 'First question'))).frames[0]!.data.conversationId;
    await new Promise((resolve) => setTimeout(resolve, 5));
    const second = (await frames(await ask('user_ada', b, 'Second question'))).frames[0]!.data.conversationId;
    const follow = await frames(
      await post('user_ada', `/assistant/conversations/${first}/stream`, { question: 'And then?', clientMessageId: 'c-2' }),
    );
    assert.equal(follow.frames[0]!.data.conversationId, first);

    const all = await read(live.as('user_ada')('/assistant/conversations?scope=note'));
    assert.deepEqual(all.conversations.map((c: { id: string }) => c.id), [first, second]);
    const onlyA = await read(live.as('user_ada')(`/assistant/conversations?scope=note&jobId=${a}`));
    assert.deepEqual(onlyA.conversations.map((c: { title: string }) => c.title), ['First question']);
    assert.deepEqual((await read(live.as('user_bob')('/assistant/conversations?scope=note'))).conversations, []);
    assert.equal((await live.as('user_bob')(`/assistant/conversations/${first}`)).status, 404);

    const turns = (await conversation('user_ada', first)).conversation.turns;
    assert.deepEqual(turns.map((t: { ordinal: number }) => t.ordinal), [1, 2]);

    assert.equal((await live.as('user_ada')(`/assistant/conversations/${first}`, { method: 'DELETE' })).status, 200);
    assert.equal((await live.as('user_ada')(`/assistant/conversations/${first}`)).status, 404);
  });

  it('pages turns from the newest with nextTurnCursor, absent at the oldest page', async () => {
    const seed = await fetch(`${live.base}/__test/seed`, { method: 'POST', body: JSON.stringify({ enabled: true }) });
    assert.equal(seed.status, 200);
    const list = await read(live.as('user_ada')('/assistant/conversations?scope=library'));
    assert.ok(list.conversations.length >= 3);
    let longest: any = null; // eslint-disable-line @typescript-eslint/no-explicit-any
    for (const row of list.conversations) {
      const { conversation: c } = await conversation('user_ada', row.id, '?turnLimit=100');
      if (c.nextTurnCursor) longest = c;
    }
    assert.ok(longest, 'a seeded chat has more than 100 turns');
    assert.equal(longest.turns.length, 100);
    assert.equal(longest.turns[0].ordinal, 21);
    const older = (await conversation('user_ada', longest.id, `?turnLimit=100&turnCursor=${encodeURIComponent(longest.nextTurnCursor)}`))
      .conversation;
    assert.deepEqual([older.turns[0].ordinal, older.turns.at(-1).ordinal], [1, 20]);
    assert.equal('nextTurnCursor' in older, false);
    const notes = await read(live.as('user_ada')('/assistant/conversations?scope=note'));
    assert.ok(notes.conversations.length > 0, 'seeded Notes have saved chats');
  });
});
