import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { describe, it } from 'node:test';
import { parseMultipart } from '../src/routes/uploads.ts';
import { read, serveInProcess } from './helpers.ts';

const live = serveInProcess();
const { as, scenario } = live;

const AUDIO = Buffer.from('RIFF....WAVEfmt \r\n--not-a-boundary\r\n\x00\x01\xff', 'latin1');

function form(fields: { mode?: string; duration?: string; audio?: Buffer | null; type?: string; name?: string }) {
  const body = new FormData();
  if (fields.mode !== undefined) body.append('mode', fields.mode);
  if (fields.duration !== undefined) body.append('audioDurationMs', fields.duration);
  if (fields.audio !== null) {
    body.append(
      'audio',
      new Blob([fields.audio ?? AUDIO], { type: fields.type ?? 'audio/wav' }),
      fields.name ?? 'quorvi-recording.wav',
    );
  }
  return body;
}

function post(call: ReturnType<typeof as>, body: FormData, key?: string) {
  return call('/uploads', { method: 'POST', body, headers: key ? { 'idempotency-key': key } : {} });
}

async function received() {
  return (await read(fetch(`${live.base}/__test/uploads`))).uploads;
}

describe('POST /uploads', () => {
  it('needs a signed-in user', async () => {
    const res = await fetch(`${live.base}/uploads`, { method: 'POST', body: form({ mode: 'general' }) });
    assert.equal(res.status, 401);
  });

  it('makes an uploaded job, records what came, and serves the audio back', async () => {
    const ada = as('user_ada');
    const res = await post(ada, form({ mode: 'meeting', duration: '1234' }), 'key-1');
    assert.equal(res.status, 201);
    const { job } = await read(res);
    assert.match(job.id, /^[A-Za-z0-9_-]{1,128}$/);
    assert.equal(job.mode, 'meeting');
    assert.equal(job.status, 'uploaded');
    assert.equal(job.inputType, 'audio');

    const [log] = await received();
    assert.deepEqual(log.parts, ['mode', 'audioDurationMs', 'audio']);
    assert.equal(log.audioDurationMs, '1234');
    assert.equal(log.filename, 'quorvi-recording.wav');
    assert.equal(log.contentType, 'audio/wav');
    assert.equal(log.size, AUDIO.length);
    assert.equal(log.sha256, createHash('sha256').update(AUDIO).digest('hex'));
    assert.equal(log.idempotencyKey, 'key-1');
    assert.equal(log.status, 201);

    const audio = await ada(`/jobs/${job.id}/audio`);
    assert.equal(audio.status, 206);
    assert.equal(audio.headers.get('content-type'), 'audio/wav');
    assert.deepEqual(Buffer.from(await audio.arrayBuffer()), AUDIO);
  });

  it('answers the same job for a repeated key of the same user, and only for that user', async () => {
    const ada = as('user_ada');
    const first = await read(post(ada, form({ mode: 'meeting' }), 'draft-1'));
    const again = await post(ada, form({ mode: 'study' }), 'draft-1');
    assert.equal(again.status, 200);
    const second = await read(again);
    assert.equal(second.job.id, first.job.id);
    assert.equal(second.job.mode, 'meeting');
    const other = await read(post(as('user_grace'), form({ mode: 'study' }), 'draft-1'));
    assert.notEqual(other.job.id, first.job.id);
    assert.deepEqual(
      (await received()).map((u: { replayed: boolean }) => u.replayed),
      [false, true, false],
    );
  });

  it('without a key every upload is a new job', async () => {
    const ada = as('user_ada');
    const a = await read(post(ada, form({ mode: 'general' })));
    const b = await read(post(ada, form({ mode: 'general' })));
    assert.notEqual(a.job.id, b.job.id);
  });

  for (const [name, fields, status, limit] of [
    ['a mode outside the three', { mode: 'lecture' }, 400, null],
    ['no mode', {}, 400, null],
    ['no audio part', { mode: 'general', audio: null }, 400, null],
    ['a duration that is not a number', { mode: 'general', duration: '-5' }, 400, null],
    ['a file that is not audio', { mode: 'general', type: 'text/plain' }, 415, null],
    ['audio above the configured limit', { mode: 'general' }, 413, AUDIO.length - 1],
  ] as const) {
    it(`refuses ${name} and makes no job`, async () => {
      if (limit !== null) await scenario({ uploadConfig: { limits: { audioMaxBytes: limit } } });
      const ada = as('user_ada');
      const res = await post(ada, form(fields), 'key-x');
      assert.equal(res.status, status);
      assert.equal(typeof (await read(res)).error.message, 'string');
      const lookup = await read(ada('/uploads/attempt', { headers: { 'idempotency-key': 'key-x' } }));
      assert.equal(lookup.state, 'absent');
    });
  }

  it('audio exactly at the limit is accepted', async () => {
    await scenario({ uploadConfig: { limits: { audioMaxBytes: AUDIO.length } } });
    assert.equal((await post(as('user_ada'), form({ mode: 'general' }))).status, 201);
  });

  it('refuses a body that is not multipart', async () => {
    const res = await as('user_ada')('/uploads', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: '{"mode":"general"}',
    });
    assert.equal(res.status, 400);
  });
});

describe('GET /uploads/attempt', () => {
  it('answers absent, then present with the job, per user', async () => {
    const ada = as('user_ada');
    const lookup = (call: ReturnType<typeof as>) =>
      read(call('/uploads/attempt', { headers: { 'idempotency-key': 'draft-9' } }));
    assert.deepEqual(await lookup(ada), { state: 'absent', status: null, jobId: null });
    const { job } = await read(post(ada, form({ mode: 'general' }), 'draft-9'));
    assert.deepEqual(await lookup(ada), { state: 'present', status: 'uploaded', jobId: job.id });
    assert.equal((await lookup(as('user_grace'))).state, 'absent');
  });

  it('needs the key and a user; a scenario makes it answer "cleaning"', async () => {
    assert.equal((await as('user_ada')('/uploads/attempt')).status, 400);
    assert.equal((await fetch(`${live.base}/uploads/attempt`, { headers: { 'idempotency-key': 'k' } })).status, 401);
    await scenario({ uploadAttempt: { state: 'cleaning' } });
    const res = await read(as('user_ada')('/uploads/attempt', { headers: { 'idempotency-key': 'k' } }));
    assert.equal(res.state, 'cleaning');
  });
});

describe('GET /uploads/config', () => {
  it('is public and a scenario reshapes it', async () => {
    const { limits } = await read(fetch(`${live.base}/uploads/config`));
    for (const key of ['audioMaxBytes', 'documentMaxBytes', 'textMaxCharacters']) assert.equal(typeof limits[key], 'number');
    await scenario({ uploadConfig: { limits: { audioMaxBytes: 300000 } } });
    const changed = await read(fetch(`${live.base}/uploads/config`));
    assert.equal(changed.limits.audioMaxBytes, 300000);
    assert.equal(changed.limits.documentMaxBytes, limits.documentMaxBytes);
  });
});

describe('parseMultipart', () => {
  const type = 'multipart/form-data; boundary=XyZ';
  const body = (text: string) => Buffer.from(text.replaceAll('\n', '\r\n'), 'latin1');

  it('keeps binary data and the order of the parts', () => {
    const parts = parseMultipart(
      body(
        'preamble\n--XyZ\nContent-Disposition: form-data; name="a"\n\n1\n--XyZ\n' +
          'Content-Disposition: form-data; name="f"; filename="x.wav"\nContent-Type: audio/wav\n\n\x00\n\xff\n--XyZ--\n',
      ),
      type,
    );
    assert.deepEqual(
      parts?.map((p) => [p.name, p.filename, p.contentType, p.data.toString('latin1')]),
      [
        ['a', null, null, '1'],
        ['f', 'x.wav', 'audio/wav', '\x00\r\n\xff'],
      ],
    );
  });

  for (const [name, text, contentType] of [
    ['no boundary parameter', '--XyZ--\n', 'multipart/form-data'],
    ['another type', '--XyZ--\n', 'text/plain; boundary=XyZ'],
    ['an unterminated part', '--XyZ\nContent-Disposition: form-data; name="a"\n\n1', type],
    ['a part without a name', '--XyZ\nContent-Disposition: form-data\n\n1\n--XyZ--\n', type],
  ] as const) {
    it(`refuses ${name}`, () => assert.equal(parseMultipart(body(text), contentType), null));
  }
});

// A multipart body sent in small pieces, so that every delimiter and header falls across chunks.
function trickle(bytes: Buffer, piece: number): ReadableStream<Uint8Array> {
  let at = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= bytes.length) return controller.close();
      controller.enqueue(bytes.subarray(at, at + piece));
      at += piece;
    },
  });
}

async function multipartBytes(body: FormData): Promise<{ bytes: Buffer; type: string }> {
  const request = new Request('http://x/', { method: 'POST', body });
  return { bytes: Buffer.from(await request.arrayBuffer()), type: request.headers.get('content-type')! };
}

describe('POST /uploads streamed to disk', () => {
  it('a large body in odd-sized pieces arrives intact and is served back', async () => {
    const size = 3 * 1024 * 1024 + 17;
    await scenario({ uploadConfig: { limits: { audioMaxBytes: size } } });
    const audio = Buffer.alloc(size);
    for (let i = 0; i < size; i += 1) audio[i] = (i * 7919) & 0xff;
    // The delimiter's own bytes inside the file must not end the part.
    Buffer.from('\r\n--').copy(audio, 1000);
    const { bytes, type } = await multipartBytes(form({ mode: 'study', audio }));
    for (const piece of [4093, 65_537]) {
      // Node's fetch needs duplex for a streamed body.
      const res = await as('user_ada')('/uploads', {
        method: 'POST',
        headers: { 'content-type': type },
        body: trickle(bytes, piece),
        duplex: 'half',
      } as RequestInit);
      assert.equal(res.status, 201, `pieces of ${piece}`);
      const { job } = await read(res);
      const log = (await received()).at(-1);
      assert.equal(log.size, size);
      assert.equal(log.sha256, createHash('sha256').update(audio).digest('hex'));
      const window = await as('user_ada')(`/jobs/${job.id}/audio`, { headers: { range: `bytes=${size - 10}-` } });
      assert.deepEqual(Buffer.from(await window.arrayBuffer()), audio.subarray(size - 10));
    }
  });

  it('one byte over the limit is refused with its size, and a broken body is a bad request', async () => {
    await scenario({ uploadConfig: { limits: { audioMaxBytes: AUDIO.length - 1 } } });
    const refused = await post(as('user_ada'), form({ mode: 'general' }));
    assert.equal(refused.status, 413);
    assert.equal((await read(refused)).error.details.limitBytes, AUDIO.length - 1);
    assert.equal((await received()).at(-1).size, AUDIO.length);

    const { bytes, type } = await multipartBytes(form({ mode: 'general' }));
    const cut = await as('user_ada')('/uploads', {
      method: 'POST',
      headers: { 'content-type': type },
      body: bytes.subarray(0, bytes.length - 10),
    });
    assert.equal(cut.status, 400);
  });
});

describe('POST /uploads/text and /uploads/document', () => {
  const pdf = (pages: number) =>
    Buffer.from(`%PDF-1.4\n1 0 obj << /Type /Pages /Count ${pages} >>\n${'<< /Type /Page >>\n'.repeat(pages)}%%EOF`);

  function documentForm(file: Buffer, name: string, type: string, mode = 'meeting') {
    const body = new FormData();
    body.append('document', new Blob([file], { type }), name);
    body.append('mode', mode);
    return body;
  }

  it('text makes an uploaded text job', async () => {
    const res = await as('user_ada')('/uploads/text', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ text: '  Minutes of Monday  ', mode: 'meeting' }),
    });
    assert.equal(res.status, 201);
    const { job } = await read(res);
    assert.equal(job.inputType, 'text');
    assert.equal(job.status, 'uploaded');
    assert.equal(job.mode, 'meeting');
  });

  for (const [name, body, status, code] of [
    ['text of only spaces', { text: '   ', mode: 'general' }, 400, 'BAD_REQUEST'],
    ['text over the limit', { text: 'x'.repeat(11), mode: 'general' }, 413, 'TEXT_TOO_LONG'],
    ['a mode outside the three', { text: 'Hello', mode: 'lecture' }, 400, 'BAD_REQUEST'],
  ] as const) {
    it(`text: refuses ${name}`, async () => {
      await scenario({ uploadConfig: { limits: { textMaxCharacters: 10 } } });
      const res = await as('user_ada')('/uploads/text', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(body),
      });
      assert.equal(res.status, status);
      assert.equal((await read(res)).error.code, code);
    });
  }

  it('a document makes a document job; its title part is optional', async () => {
    const res = await as('user_ada')('/uploads/document', {
      method: 'POST',
      body: documentForm(pdf(2), 'Quarterly review.pdf', 'application/pdf'),
    });
    assert.equal(res.status, 201);
    const { job } = await read(res);
    assert.equal(job.inputType, 'document');
    assert.equal(job.title, null);
  });

  for (const [name, file, filename, type, status, code] of [
    ['an unsupported type', Buffer.from('GIF89a'), 'cat.gif', 'image/gif', 415, 'UNSUPPORTED_MEDIA_TYPE'],
    ['a document over the limit', Buffer.alloc(1001, 65), 'notes.txt', 'text/plain', 413, 'DOCUMENT_TOO_LARGE'],
    ['an empty document', Buffer.alloc(0), 'notes.txt', 'text/plain', 400, 'BAD_REQUEST'],
    ['a PDF with too many pages', pdf(4), 'long.pdf', 'application/pdf', 422, 'PDF_TOO_LONG'],
  ] as const) {
    it(`document: refuses ${name}`, async () => {
      await scenario({ uploadConfig: { limits: { documentMaxBytes: 1000 } }, billing: { capabilities: { maxPdfPages: 3 } } });
      const res = await as('user_ada')('/uploads/document', { method: 'POST', body: documentForm(file, filename, type) });
      assert.equal(res.status, status);
      assert.equal((await read(res)).error.code, code);
    });
  }

  it('estimates: PDF pages times the per-page price, text by blocks of tokens', async () => {
    await scenario({ billing: { capabilities: { documentCreditsPerPdfPage: 2, documentTextTokensPerCredit: 10 } } });
    const ada = as('user_ada');
    const estimate = async (path: string, init: RequestInit) => (await read(ada(path, { method: 'POST', ...init }))).credits;
    const text = (t: string) => ({ headers: { 'content-type': 'application/json' }, body: JSON.stringify({ text: t }) });
    assert.equal(await estimate('/uploads/document/credits', { body: documentForm(pdf(3), 'a.pdf', 'application/pdf') }), 6);
    // 40 characters are 10 tokens: one credit; 41 start a second block.
    assert.equal(await estimate('/uploads/text/credits', text('a'.repeat(40))), 1);
    assert.equal(await estimate('/uploads/text/credits', text('a'.repeat(41))), 2);
    const markdown = documentForm(Buffer.from('b'.repeat(81)), 'n.md', '');
    assert.equal(await estimate('/uploads/document/credits', { body: markdown }), 3);
  });
});
