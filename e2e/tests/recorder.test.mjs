// The recorder and the update indicator in Chromium: the fake bridge answers the capture
// commands from a small recording stand-in (below), uploads go to the development service the
// way the native side sends them, and the draft plays from a local audio server.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, it } from 'node:test';
import { toneWav } from '../app/wav.mjs';
import { signedIn } from '../lib/app.mjs';
import { API_BASE } from '../lib/build.mjs';
import { installFakeBridge } from '../lib/fakeBridge.mjs';
import { useWorkspace } from '../lib/suite.mjs';

let browser;
let site;
let devservice;
let audio;

// Stands in for the shell's draft-audio address: every draft plays the same tone.
async function serveDraftAudio() {
  // Five seconds of a quiet 440 Hz tone, 16 kHz mono.
  const body = toneWav({ hz: 440, seconds: 5, amplitude: 3000 / 32767, rate: 16_000 });
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    if (!req.url.startsWith('/audio/draft/')) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': 'audio/wav', 'content-length': body.length, 'access-control-allow-origin': '*' });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}/audio/`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

useWorkspace((started) => ({ browser, site, devservice } = started));

before(async () => {
  audio = await serveDraftAudio();
});

after(async () => {
  await audio?.close();
});

/**
 * Runs in the page after the fake bridge: answers the capture commands the way the native
 * recorder does (a snapshot every 100 ms while recording, a draft at stop, the draft's mode
 * fixed at the first upload, the upload itself as one multipart POST with the draft's id as
 * idempotency key). Must not refer to anything outside itself.
 */
function captureStandIn(config) {
  const bridge = window.__quorviNative;
  const original = bridge.invoke.bind(bridge);
  const idle = () => ({
    recording: false,
    paused: false,
    elapsedMs: 0,
    microphone: null,
    system: null,
    microphoneName: null,
    microphoneReady: false,
    systemReady: false,
    draftReady: false,
    error: null,
  });
  const state = { snapshot: config.snapshot ?? idle(), draft: config.draft ?? null, microphones: config.microphones ?? [], timer: null };
  const publish = () => window.__fakeNative.emit('capture-state', { ...state.snapshot });
  const tick = () => {
    if (!state.snapshot.paused) state.snapshot.elapsedMs += 100;
    const wave = 0.2 + 0.15 * Math.sin(state.snapshot.elapsedMs / 300);
    if (state.snapshot.microphone !== null) state.snapshot.microphone = state.snapshot.paused ? 0 : wave;
    if (state.snapshot.system !== null) state.snapshot.system = state.snapshot.paused ? 0 : wave / 2;
    publish();
  };
  const uuid = () => crypto.randomUUID();

  function stop() {
    if (!state.snapshot.recording) return Promise.reject('There’s no active recording.');
    clearInterval(state.timer);
    state.draft = { id: uuid(), owner: config.owner, durationMs: state.snapshot.elapsedMs, lockedMode: null };
    state.snapshot = { ...idle(), draftReady: true };
    publish();
    return Promise.resolve(null);
  }

  async function upload({ id, mode }) {
    if (!state.draft || state.draft.id !== id) throw 'Couldn’t find this recording.';
    state.draft.lockedMode = state.draft.lockedMode ?? mode;
    const form = new FormData();
    form.append('mode', state.draft.lockedMode);
    form.append('audioDurationMs', String(state.draft.durationMs));
    const tone = await fetch(`${config.audioBase}draft/${id}`).then((r) => r.blob());
    form.append('audio', new Blob([tone], { type: 'audio/wav' }), 'quorvi-recording.wav');
    const res = await bridge.fetch(`${config.apiBase}/uploads`, {
      method: 'POST',
      headers: { authorization: `Bearer ${config.token}`, 'idempotency-key': id },
      body: form,
    });
    const body = await res.json().catch(() => null);
    if (res.ok && typeof body?.job?.id === 'string') return body.job.id;
    throw typeof body?.error?.message === 'string' ? body.error.message : 'Your recording is saved on this computer. Try again.';
  }

  const commands = {
    capture_state: () => ({ ...state.snapshot }),
    capture_list_microphones: () => state.microphones.map((m) => ({ ...m })),
    capture_draft: () => (state.snapshot.recording ? null : state.draft && { ...state.draft }),
    capture_start: (args) => {
      if (state.snapshot.recording) throw 'A recording is already in progress.';
      if (state.draft) throw 'Send or discard your saved recording first.';
      const microphone = args.source !== 'system';
      const system = args.source !== 'microphone';
      const named = state.microphones.find((m) => m.id === args.microphoneId);
      state.snapshot = {
        ...idle(),
        recording: true,
        microphone: microphone ? 0 : null,
        system: system ? 0 : null,
        microphoneName: microphone ? (named?.name ?? 'Default input') : null,
        microphoneReady: microphone,
        systemReady: system,
      };
      state.timer = setInterval(tick, 100);
      publish();
      return null;
    },
    capture_pause: () => {
      if (!state.snapshot.recording) throw 'There’s no active recording.';
      state.snapshot.paused = !state.snapshot.paused;
      publish();
      return null;
    },
    capture_stop: () => stop(),
    capture_overlay: () => null,
    capture_move_overlay: () => null,
    capture_upload: (args) => upload(args),
    capture_clear: ({ id }) => {
      if (!state.draft || state.draft.id !== id) throw 'Couldn’t find this recording.';
      state.draft = null;
      state.snapshot = { ...state.snapshot, draftReady: false };
      publish();
      return null;
    },
    capture_export: () => true,
  };

  bridge.invoke = (cmd, args = {}) => {
    const command = commands[cmd];
    if (!command) return original(cmd, args);
    void window.__e2eRecord?.(cmd, args);
    try {
      return Promise.resolve(command(args));
    } catch (sentence) {
      return Promise.reject(sentence);
    }
  };
  window.__fakeCapture = {
    stop,
    setMicrophones: (list) => {
      state.microphones = list;
    },
    draft: () => state.draft && { ...state.draft },
  };
}

const account = (id) => ({ id, email: `${id}@example.test`, name: 'Recorder User', image: '' });

async function open({ path = '/notes', userId, label, answers = {}, capture = {} }) {
  await devservice.call('POST', '/__test/reset');
  await devservice.scenario({ aiConsent: { allowed: true } });
  const session = userId ? await signedIn(devservice, account(userId)) : {};
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const bridge = await installFakeBridge(page, {
    apiBase: API_BASE,
    serviceOrigin: devservice.origin,
    audioBase: audio.base,
    label,
    answers,
    ...session,
  });
  await page.addInitScript(captureStandIn, {
    apiBase: API_BASE,
    audioBase: audio.base,
    owner: userId ?? null,
    token: session.token ?? null,
    ...capture,
  });
  await page.goto(site.origin + path);
  return { page, bridge, errors, pathname: () => new URL(page.url()).pathname };
}

const MICROPHONES = [
  { id: 'mic-usb', name: 'USB Microphone' },
  { id: 'mic-built-in', name: 'Built-in Microphone' },
];

async function uploads() {
  return (await devservice.call('GET', '/__test/uploads')).body.uploads;
}

describe('recording and sending a draft', () => {
  it('record, stop, review, play, send, and land on the processing page', async () => {
    const app = await open({ userId: 'user_rec', capture: { microphones: MICROPHONES } });
    const { page } = app;
    await page.getByRole('banner').getByRole('button', { name: 'Record' }).click();
    const setup = page.getByRole('dialog', { name: 'New recording' });
    await setup.getByRole('option', { name: 'USB Microphone' }).waitFor({ state: 'attached' });
    await setup.getByLabel('Microphone input').selectOption('mic-usb');
    await setup.getByRole('button', { name: 'Start recording' }).click();
    await setup.waitFor({ state: 'detached' });
    assert.deepEqual(app.bridge.callsOf('capture_start'), [
      { source: 'both', microphoneId: 'mic-usb', maxRecordingMinutes: 120, audioMaxBytes: 26_214_400 },
    ]);
    await page.getByRole('banner').getByRole('button', { name: 'Recording' }).waitFor();

    // Stopped from the controls window after a moment of recording.
    await page.waitForTimeout(600);
    await page.evaluate(() => window.__fakeCapture.stop());
    const review = page.getByRole('dialog', { name: 'Review recording' });
    await review.waitFor();
    const draft = await page.evaluate(() => window.__fakeCapture.draft());
    assert.equal(await review.locator('audio').getAttribute('src'), `${audio.base}draft/${draft.id}`);

    await review.getByRole('button', { name: 'Play recording' }).click();
    await review.getByRole('button', { name: 'Pause recording' }).waitFor();
    await page.waitForFunction(() => document.querySelector('dialog audio').currentTime > 0.2);
    await review.getByText(/ \/ 0:05$/).waitFor();
    await review.getByRole('button', { name: 'Pause recording' }).click();

    await review.getByRole('button', { name: /Meeting/ }).click();
    await review.getByRole('button', { name: 'Create Note' }).click();
    await page.waitForURL((url) => /^\/notes\/job_[\w-]+\/processing$/.test(url.pathname));
    const jobId = app.pathname().split('/')[2];

    const sent = await uploads();
    assert.equal(sent.length, 1);
    assert.equal(sent[0].idempotencyKey, draft.id);
    assert.equal(sent[0].mode, 'meeting');
    assert.equal(sent[0].jobId, jobId);
    const log = await devservice.requests();
    assert.ok(log.some((r) => r.method === 'GET' && r.path === '/uploads/attempt' && r.headers['idempotency-key'] === draft.id));
    assert.ok(log.some((r) => r.method === 'POST' && r.path === `/jobs/${jobId}/process` && r.status === 200));
    assert.deepEqual(app.bridge.callsOf('capture_clear'), [{ id: draft.id }]);
    assert.equal(await page.getByRole('dialog').count(), 0);
    assert.deepEqual(app.errors, []);
    await page.close();
  });

  it('a send that failed after the upload is retried without a second upload, in the locked mode', async () => {
    const app = await open({
      userId: 'user_retry',
      capture: { draft: { id: '7d0a4c55-61f0-4a64-9a0c-3a8de1a1b2c3', owner: 'user_retry', durationMs: 5000, lockedMode: null } },
    });
    const { page } = app;
    await devservice.scenario({ fail: { 'POST /jobs/:id/process': { status: 503, message: 'Processing is paused for a moment.' } } });
    await page.getByRole('banner').getByRole('button', { name: 'Record' }).click();
    const review = page.getByRole('dialog', { name: 'Review recording' });
    await review.getByRole('button', { name: /Study/ }).click();
    await review.getByRole('button', { name: 'Create Note' }).click();
    await review.getByRole('alert').filter({ hasText: 'Processing is paused for a moment.' }).waitFor();
    // The draft came back with its mode fixed by the upload.
    assert.equal(await review.getByRole('button', { name: /Study/ }).getAttribute('aria-pressed'), 'true');
    assert.equal(await review.getByRole('button', { name: /General/ }).isDisabled(), true);

    await devservice.scenario({ fail: null });
    await review.getByRole('button', { name: 'Create Note' }).click();
    await page.waitForURL((url) => url.pathname.endsWith('/processing'));
    const sent = await uploads();
    assert.equal(sent.length, 1);
    assert.equal(sent[0].mode, 'study');
    assert.equal(app.bridge.callsOf('capture_upload').length, 1);
    assert.deepEqual(app.errors, []);
    await page.close();
  });

  it('with AI processing turned off the service refuses the upload and the review says why', async () => {
    const draft = { id: '5e3c1d2b-8a7f-4c6e-9d0b-1a2b3c4d5e6f', owner: 'user_noai', durationMs: 5000, lockedMode: null };
    const app = await open({ userId: 'user_noai', capture: { draft } });
    // The user starts with AI processing not allowed (the consent dialog stays away).
    await devservice.scenario({ aiConsent: { allowed: false } });
    try {
      const { page } = app;
      await page.getByRole('banner').getByRole('button', { name: 'Record' }).click();
      const review = page.getByRole('dialog', { name: 'Review recording' });
      await review.getByRole('button', { name: 'Create Note' }).click();
      await review
        .getByRole('alert')
        .filter({ hasText: 'AI processing is off. Turn it on from the Account page to create Notes.' })
        .waitFor();
      const sent = await uploads();
      assert.deepEqual(
        sent.filter((u) => u.userId === 'user_noai').map((u) => [u.status, u.jobId]),
        [[403, null]],
      );
      assert.deepEqual(app.bridge.callsOf('capture_clear'), [], 'the draft stays');
      assert.ok(!(await devservice.requests()).some((r) => r.path.endsWith('/process')), 'nothing was started');
    } finally {
      await app.page.close();
    }
  });

  it('an upload configuration without a size is said in a sentence and nothing starts', async () => {
    const app = await open({ userId: 'user_nosize' });
    await devservice.scenario({ uploadConfig: { limits: { audioMaxBytes: 'unknown' } } });
    await app.page.getByRole('banner').getByRole('button', { name: 'Record' }).click();
    const setup = app.page.getByRole('dialog', { name: 'New recording' });
    await setup.locator('label').filter({ hasText: 'System audio' }).click();
    assert.equal(await setup.getByRole('radio', { name: 'System audio', exact: true }).isChecked(), true);
    await setup.getByRole('button', { name: 'Start recording' }).click();
    await setup.getByRole('alert').filter({ hasText: 'Quorvi couldn’t read the upload size limit. Try again.' }).waitFor();
    assert.deepEqual(app.bridge.callsOf('capture_start'), []);
    await app.page.close();
  });

  it('Save audio closes the review with "Audio saved"; Discard removes the draft', async () => {
    const draft = { id: '0b9e2f1a-3c4d-4e5f-8a9b-0c1d2e3f4a5b', owner: 'user_keep', durationMs: 5000, lockedMode: null };
    const app = await open({ userId: 'user_keep', capture: { draft } });
    const { page } = app;
    await page.getByRole('banner').getByRole('button', { name: 'Record' }).click();
    const review = page.getByRole('dialog', { name: 'Review recording' });
    await review.getByRole('button', { name: 'Save audio' }).click();
    await page.getByRole('status').filter({ hasText: 'Audio saved' }).waitFor();
    await review.waitFor({ state: 'detached' });

    await page.getByRole('banner').getByRole('button', { name: 'Record' }).click();
    await review.getByRole('button', { name: 'Discard' }).click();
    await review.getByRole('button', { name: 'Discard recording' }).click();
    await review.waitFor({ state: 'detached' });
    assert.deepEqual(app.bridge.callsOf('capture_clear'), [{ id: draft.id }]);
    await page.getByRole('banner').getByRole('button', { name: 'Record' }).click();
    await page.getByRole('dialog', { name: 'New recording' }).waitFor();
    await page.close();
  });
});

describe('the recording-controls page', () => {
  it('shows the running recording, expands, pauses and moves by its grip', async () => {
    const recording = {
      recording: true,
      paused: false,
      elapsedMs: 61_000,
      microphone: 0.3,
      system: 0.1,
      microphoneName: 'USB Microphone',
      microphoneReady: true,
      systemReady: true,
      draftReady: false,
      error: null,
    };
    const app = await open({ path: '/index.html?recorder', label: 'recorder', capture: { snapshot: recording } });
    const { page } = app;
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('recorder-window')), true);
    await page.getByRole('button', { name: 'Stop recording' }).waitFor();
    await page.getByRole('button', { name: 'Expand recording details' }).click();
    await page.evaluate(() => window.__fakeNative.emit('capture-expanded', { expanded: true, growsRight: false, growsDown: false }));
    await page.getByRole('timer', { name: 'Elapsed time' }).filter({ hasText: '01:01' }).waitFor();
    await page.getByText('USB Microphone').waitFor();
    assert.deepEqual(app.bridge.callsOf('capture_overlay'), [{ expanded: true }]);
    await page.getByRole('button', { name: 'Pause recording' }).click();
    await page.getByText('Paused', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Resume recording' }).waitFor();

    const grip = page.getByTitle('Drag to move the recorder');
    const box = await grip.boundingBox();
    const x = Math.round(box.x + box.width / 2);
    const y = Math.round(box.y + box.height / 2);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x - 40, y - 25, { steps: 5 });
    await page.mouse.move(x - 60, y + 10, { steps: 3 });
    await page.mouse.up();
    const moves = app.bridge.callsOf('capture_move_overlay');
    assert.ok(moves.length >= 2, JSON.stringify(moves));
    const sum = moves.reduce((total, move) => ({ dx: total.dx + move.dx, dy: total.dy + move.dy }), { dx: 0, dy: 0 });
    assert.deepEqual(sum, { dx: -60, dy: 10 });

    await page.getByRole('button', { name: 'Stop recording' }).click();
    await page.getByRole('button', { name: 'Stop recording' }).waitFor({ state: 'detached' });
    assert.equal(app.bridge.callsOf('capture_stop').length, 1);
    assert.deepEqual(app.errors, []);
    await page.close();
  });
});

describe('the update indicator', () => {
  it('offers the update, downloads it in the background and then offers the restart', async () => {
    const app = await open({
      userId: 'user_update',
      answers: {
        desktop_update_check: { value: { version: '1.5.0', ready: false } },
        desktop_update_download: { value: { version: '1.5.0', ready: true } },
        desktop_update_install: { error: 'Stop the recording before restarting Quorvi.' },
      },
    });
    const { page } = app;
    await page.getByRole('button', { name: 'Update available' }).click();
    const dialog = page.getByRole('dialog', { name: 'Update available' });
    await dialog.getByText('Quorvi 1.5.0 is available. You can keep working while it downloads.').waitFor();
    await dialog.getByRole('button', { name: 'Download update' }).click();
    await page.getByRole('button', { name: 'Update ready' }).click();
    const ready = page.getByRole('dialog', { name: 'Update ready' });
    await ready.getByText('Restart Quorvi to install version 1.5.0.').waitFor();
    await ready.getByRole('button', { name: 'Restart and install' }).click();
    await ready.getByRole('alert').filter({ hasText: 'Stop the recording before restarting Quorvi.' }).waitFor();
    assert.equal(await ready.getByRole('button', { name: 'Restart and install' }).isEnabled(), true);
    assert.deepEqual(app.bridge.callsOf('desktop_update_download'), [{ version: '1.5.0' }]);
    assert.equal(app.bridge.callsOf('desktop_update_check').length, 1);
    await page.close();
  });
});
