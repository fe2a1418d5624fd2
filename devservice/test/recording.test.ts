import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { read, serveInProcess } from './helpers.ts';

const live = serveInProcess();

async function twoHourNote(userId = 'user_ada', extra: Record<string, unknown> = {}): Promise<string> {
  const res = await fetch(`${live.base}/__test/recording`, {
    method: 'POST',
    body: JSON.stringify({ userId, durationMs: 7_200_000, ...extra }),
  });
  assert.equal(res.status, 201);
  return (await read(res)).jobId;
}

describe('recording', () => {
  it('describes a two-hour recording and serves any window of it by range', async () => {
    const ada = live.as('user_ada');
    const id = await twoHourNote();
    const { recording } = await read(ada(`/jobs/${id}/recording`));
    assert.equal(recording.available, true);
    assert.equal(recording.durationMs, 7_200_000);
    assert.equal(recording.retentionState, 'temporary');
    assert.ok(Date.parse(recording.expiresAt) - Date.now() > 5 * 3_600_000);
    assert.match(recording.playbackUrl, new RegExp(`/jobs/${id}/audio`));

    const size = 44 + 7_200 * 8_000 * 2;
    const head = await ada(`/jobs/${id}/audio`, { headers: { range: 'bytes=0-43' } });
    assert.equal(head.status, 206);
    const header = Buffer.from(await head.arrayBuffer());
    assert.equal(header.toString('latin1', 0, 4), 'RIFF');
    assert.equal(header.readUInt32LE(40), size - 44);

    // 1:30:00 into the recording.
    const at = 44 + 5_400 * 8_000 * 2;
    const middle = await ada(`/jobs/${id}/audio`, { headers: { range: `bytes=${at}-` } });
    assert.equal(middle.status, 206);
    assert.equal(middle.headers.get('content-range'), `bytes ${at}-${at + 2 * 1024 * 1024 - 1}/${size}`);
    assert.equal((await middle.arrayBuffer()).byteLength, 2 * 1024 * 1024);

    const odd = Buffer.from(await (await ada(`/jobs/${id}/audio`, { headers: { range: `bytes=${at + 801}-${at + 804}` } })).arrayBuffer());
    const even = Buffer.from(await (await ada(`/jobs/${id}/audio`, { headers: { range: `bytes=${at + 800}-${at + 805}` } })).arrayBuffer());
    assert.deepEqual(odd, even.subarray(1, 5), 'a window starting inside a sample gives the same bytes');
  });

  it('an uploaded recording tells its length: measured from a WAV, else as the upload declared it', async () => {
    // Two seconds of 8 kHz, 16-bit mono silence.
    const wav = Buffer.alloc(44 + 32_000);
    wav.write('RIFF', 0, 'latin1');
    wav.write('WAVEfmt ', 8, 'latin1');
    wav.writeUInt32LE(16_000, 28);
    const m4a = Buffer.from('\0\0\0\x18ftypM4A \0\0\0\0', 'latin1');
    const ada = live.as('user_ada');
    for (const [name, type, bytes, declared, expected] of [
      ['AAC in MPEG-4 with a length', 'audio/mp4', m4a, '6000', 6000],
      ['WAV whose header disagrees', 'audio/wav', wav, '9999', 2000],
      ['AAC in MPEG-4 without a length', 'audio/mp4', m4a, null, null],
      ['AAC in MPEG-4 of length 0', 'audio/mp4', m4a, '0', null],
    ] as const) {
      const body = new FormData();
      body.append('mode', 'meeting');
      if (declared !== null) body.append('audioDurationMs', declared);
      body.append('audio', new Blob([bytes], { type }), 'quorvi-recording');
      const { job } = await read(ada('/uploads', { method: 'POST', body }));
      const { recording } = await read(ada(`/jobs/${job.id}/recording`));
      assert.equal(recording.durationMs, expected, name);
    }
  });

  it('keeps a recording until the plan limit, and lets it go again', async () => {
    const ada = live.as('user_ada');
    await live.scenario({ recording: { keptLimit: 1 } });
    const first = await twoHourNote();
    const second = await twoHourNote();
    const keep = (id: string, kept: boolean) =>
      ada(`/notes/${id}/audio-retention`, { method: 'PATCH', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ kept }) });

    const kept = await keep(first, true);
    assert.equal(kept.status, 200);
    const { recording } = await read(kept);
    assert.deepEqual([recording.retentionState, recording.retentionExpiresAt], ['kept', null]);
    assert.equal((await read(ada(`/jobs/${second}/recording`))).recording.canKeep, false);

    const refused = await keep(second, true);
    assert.equal(refused.status, 402);
    assert.equal((await read(refused)).error.code, 'PLAN_LIMIT_REACHED');

    await keep(first, false);
    const after = (await read(ada(`/jobs/${second}/recording`))).recording;
    assert.equal(after.canKeep, true);
    assert.ok(Date.parse(after.retentionExpiresAt) > Date.now());
  });

  it("refuses another user's Note and a malformed retention change", async () => {
    const id = await twoHourNote();
    assert.equal((await live.as('user_grace')(`/jobs/${id}/recording`)).status, 404);
    const bad = await live.as('user_ada')(`/notes/${id}/audio-retention`, { method: 'PATCH', body: JSON.stringify({ kept: 'yes' }) });
    assert.equal(bad.status, 400);
  });

  it('seeds synthetic recordings, the newest two hours long, some kept', async () => {
    await fetch(`${live.base}/__test/seed`, { method: 'POST', body: JSON.stringify({ enabled: true }) });
    const ada = live.as('user_seeded');
    const { jobs } = await read(ada('/jobs'));
    const audio = jobs.filter((j: { inputType: string }) => j.inputType === 'audio');
    const records = await Promise.all(audio.slice(0, 8).map(async (j: { id: string }) => (await read(ada(`/jobs/${j.id}/recording`))).recording));
    assert.equal(records[0].durationMs, 7_200_000);
    assert.ok(records.some((r) => r.retentionState === 'kept'));
    assert.ok(records.some((r) => r.retentionState === 'grandfathered'));
    assert.ok(records.every((r) => r.available && r.durationMs > 0));
  });
});
