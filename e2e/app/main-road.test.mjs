// The road of one recording in the real program, as a person travels it: signed out, sign in
// through the (stand-in) browser; record the microphone and the system's sound with a pause in
// the middle, from the recording-controls window; review the draft, play it, save it as WAV
// through the save dialog; send it with an upload limit that forces the AAC conversion and land
// on the processing page; try to quit during a recording (refused), quit when idle, relaunch.
// Needs a display, a session bus, an unlocked keyring and the test sound server:
//   scripts/with-display scripts/with-keyring scripts/with-pulse node --test e2e/app/main-road.test.mjs
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { bodyText, launch, makeHome, run, screen } from './desktop.mjs';
import { Driver, appBinary, childPids, skipReason, startDevService, stopPids, waitUntil } from './harness.mjs';
import { readWav, s16le, toneAmplitude, writeTone } from './wav.mjs';
import {
  clickAt,
  keysTo,
  mainWindow,
  nativeWindowTexts,
  screenSize,
  typeInto,
  visibleWindowNamed,
  windowState,
} from './x11.mjs';

const shots = process.env.QUORVI_E2E_SHOTS || path.join(os.tmpdir(), 'quorvi-e2e-shots');

const USER = 'user_ada';
const MIC_HZ = 440;
const SYSTEM_HZ = 1000;
const CONTROL_HZ = 700;
const CONTROLS_TITLE = 'Quorvi recording controls';
const CONTROLS_MARGIN = 22;
// Under Xvfb no status-notifier host shows the Quorvi menu, so the refusal names only the recording bar.
const QUIT_REFUSAL = 'Stop the recording before quitting. You can stop from the recording bar.';
// Small enough that the draft's WAV must be converted, large enough for its AAC version.
const UPLOAD_LIMIT = 100_000;
const JOB_STEP_MS = 600;

function whyNot() {
  return (
    skipReason() ??
    (process.env.QUORVI_KEYRING_INNER ? null : 'no throw-away keyring: run under scripts/with-keyring') ??
    (process.env.QUORVI_PULSE_PID ? null : 'no test sound server: run under scripts/with-pulse')
  );
}

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// mm:ss as the review's player shows a length.
function shownDuration(ms) {
  const total = Math.floor(ms / 1000);
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
}

async function buttonNamed(session, text) {
  for (const b of await session.findAll('button')) {
    if ((await session.text(b)).trim() === text) return b;
  }
  return null;
}

async function clickButton(session, text, timeout = 10_000) {
  const b = await waitUntil(() => buttonNamed(session, text), { timeout, message: `a "${text}" button` });
  await session.click(b);
}

const waitText = (session, text, timeout = 15_000) =>
  waitUntil(async () => (await bodyText(session)).includes(text), { timeout, message: `"${text}" on the page` });

describe('the main road of one recording in the real program', { skip: whyNot() ?? false, timeout: 240_000 }, () => {
  let home;
  let env;
  let service;
  let driver;
  let wrapper;
  let exits;
  const players = [];
  // Programs started behind the wrapper: a failure may leave one running (a recording refuses
  // SIGTERM), and the driver would no longer see it among its descendants.
  const programs = [];

  before(async () => {
    mkdirSync(shots, { recursive: true });
    ({ home, env } = await makeHome('quorvi-e2e-road-'));
    // The driver reaps the program and tells nobody how it ended: this script notes it.
    exits = path.join(home, 'exits.log');
    wrapper = path.join(home, 'quorvi-noting-exit');
    writeFileSync(
      wrapper,
      `#!/bin/sh\n"$QUORVI_E2E_PROGRAM" "$@"\nstatus=$?\necho "$status" >>"$QUORVI_E2E_EXITS"\nexit "$status"\n`,
    );
    chmodSync(wrapper, 0o755);
    writeTone(path.join(home, 'mic.wav'), { hz: MIC_HZ, seconds: 40, amplitude: 0.08 });
    writeTone(path.join(home, 'system.wav'), { hz: SYSTEM_HZ, seconds: 40, amplitude: 0.12 });
    service = await startDevService();
    driver = await Driver.start({ env: { ...env, QUORVI_E2E_PROGRAM: appBinary(), QUORVI_E2E_EXITS: exits } });
  });

  after(async () => {
    for (const p of players) p.kill();
    await stopPids(programs, 1000);
    await driver?.stop();
    await service?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  const api = async (method, route, { body, token } = {}) => {
    const res = await fetch(service.url + route, {
      method,
      headers: {
        ...(body === undefined ? {} : { 'content-type': 'application/json' }),
        ...(token ? { authorization: `Bearer ${token}` } : {}),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    assert.ok(res.ok, `${method} ${route}: HTTP ${res.status}`);
    return res;
  };

  test('sign in, record, review, save, send, and quit only when idle', async () => {
    const timings = [];
    const step = async (name, body) => {
      const started = Date.now();
      try {
        await body();
      } catch (e) {
        e.message = `${name}: ${e.message}`;
        throw e;
      } finally {
        timings.push(`${name} ${((Date.now() - started) / 1000).toFixed(1)} s`);
      }
    };
    const roadStarted = Date.now();
    const marks = {};
    const draftFolder = path.join(
      env.XDG_DATA_HOME,
      'app.quorvi.desktop',
      'capture-drafts',
      createHash('sha256').update(USER).digest('hex'),
    );
    const screenArea = await screenSize(env);

    await launch(
      driver,
      env,
      async ({ session, invoke, program }) => {
        programs.push(...childPids(program));
        const mainHandle = await session.cmd('GET', '/window');
        // Everything the main page hears of the recording, with the wall clock of its arrival.
        const states = () => session.execute('return window.__road.states');
        const lastState = async () => (await states()).at(-1) ?? null;

        // The controls page is the other page of the program; the driver reads it, the mouse clicks it.
        const inControls = async (fn) => {
          const handles = await session.cmd('GET', '/window/handles');
          const other = handles.filter((h) => h !== mainHandle);
          assert.equal(other.length, 1, 'one page for the recording controls');
          await session.cmd('POST', '/window', { handle: other[0] });
          try {
            return await fn();
          } finally {
            await session.cmd('POST', '/window', { handle: mainHandle });
          }
        };
        const controlsWindow = () =>
          waitUntil(() => visibleWindowNamed(env, CONTROLS_TITLE), { message: 'the recording controls on screen' });
        // The time returned is when the click was sent.
        const clickControl = async (label) => {
          const rect = await waitUntil(
            () =>
              inControls(async () =>
                session.cmd('GET', `/element/${await session.find(`button[aria-label="${label}"]`)}/rect`),
              ),
            { message: `"${label}" in the recording controls` },
          );
          const at = await windowState((await controlsWindow()).id, env);
          const sent = Date.now();
          await clickAt(env, at.x + rect.x + rect.width / 2, at.y + rect.y + rect.height / 2);
          return sent;
        };
        const mainShown = async () => (await windowState((await mainWindow(env)).id, env)).viewable;

        // ---- 1. signed out, sign in through the browser --------------------------------------
        await step('1 sign-in', async () => {
          await waitText(session, 'Sign in to Quorvi', 20_000);
          await screen(path.join(shots, 'road-1-signed-out.png'));
          await clickButton(session, 'Continue in browser');
          await waitUntil(async () => (await session.execute('return location.pathname')) === '/notes', {
            timeout: 60_000,
            message: 'the workspace on /notes',
          });
          await waitText(session, 'My Notes');
          // The web client's queries wait while the system reports no network.
          assert.equal(await session.execute('return navigator.onLine'), true, 'the web view sees a network');
          const browserLog = readFileSync(env.QUORVI_E2E_BROWSER_LOG, 'utf8');
          assert.match(browserLog, /signed in on the workspace page/);
          // The first visit asks about AI processing; a person allows it.
          await clickButton(session, 'Allow AI processing');
          await waitUntil(async () => !(await bodyText(session)).includes('Allow AI processing?'), {
            message: 'the consent dialog to close',
          });
          await screen(path.join(shots, 'road-1-workspace.png'));
        });

        // ---- 2. record the microphone and the system's sound, pause, stop ---------------------
        await step('2 record', async () => {
          await session.executeAsync(
            `const done = arguments[arguments.length - 1];
             window.__road = { states: [], review: null };
             new MutationObserver(() => {
               if (window.__road.review !== null) return;
               if (document.body.innerText.includes('Review recording')) window.__road.review = Date.now();
             }).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
             window.__quorviNative.listen('capture-state', (p) => window.__road.states.push({ at: Date.now(), ...p }))
               .then(() => done(true), (e) => done(String(e)));`,
          );
          await clickButton(session, 'Record');
          await waitText(session, 'New recording');
          for (const label of await session.findAll('label')) {
            if ((await session.text(label)).trim() === 'Mic + system') await session.click(label);
          }
          // Other panels of the workspace have radio groups of their own: ask the source's.
          assert.equal(
            await session.execute('return document.querySelector("input[type=radio][value=both]")?.checked === true'),
            true,
          );
          // The microphone list comes from the sound server; choose the test microphone.
          const option = await waitUntil(
            async () => {
              for (const o of await session.findAll('option'))
                if ((await session.text(o)).trim() === 'Test_Microphone') return o;
              return null;
            },
            { message: 'the test microphone in the list' },
          );
          await session.click(option);
          assert.equal(await session.execute('return document.querySelector("select").value'), 'pulse:quorvi_mic');
          await screen(path.join(shots, 'road-2-setup.png'));

          // A tone into the microphone, another out of the speakers; both flowing before the start.
          players.push(
            spawn('paplay', ['--latency-msec=20', '--device=quorvi_mic_feed', path.join(home, 'mic.wav')], {
              env,
              stdio: 'ignore',
            }),
          );
          players.push(spawn('paplay', ['--latency-msec=20', path.join(home, 'system.wav')], { env, stdio: 'ignore' }));
          await waitUntil(
            async () =>
              (await run('pactl', ['list', 'short', 'sink-inputs'], { env })).stdout.trim().split('\n').length >= 2,
            { message: 'both tones playing' },
          );

          await clickButton(session, 'Start recording');
          const controls = await controlsWindow();
          await waitUntil(async () => !(await mainShown()), { message: 'the main window to hide' });
          assert.equal(await session.execute('return document.visibilityState'), 'hidden');
          // Collapsed, at the bottom right of the screen.
          const collapsed = await windowState(controls.id, env);
          assert.deepEqual(
            { ...collapsed, viewable: undefined },
            {
              x: screenArea.width - CONTROLS_MARGIN - 144,
              y: screenArea.height - CONTROLS_MARGIN - 50,
              width: 144,
              height: 50,
              viewable: undefined,
            },
          );
          await waitUntil(() => inControls(() => session.find('button[aria-label="Stop recording"]')), {
            message: 'the controls page to show its stop button',
          });
          await delay(300);
          await screen(path.join(shots, 'road-2-recording.png'));

          await clickControl('Expand recording details');
          const expanded = await waitUntil(
            async () => {
              const s = await windowState(controls.id, env);
              return s.width === 336 ? s : null;
            },
            { message: 'the controls to expand' },
          );
          // It grows up and to the left, its bottom-right corner staying put.
          assert.equal(expanded.x + expanded.width, collapsed.x + collapsed.width);
          assert.equal(expanded.y + expanded.height, collapsed.y + collapsed.height);
          assert.equal(expanded.height, 227);
          // Both meters light up with the tones.
          const lit = await waitUntil(
            () =>
              inControls(async () => {
                const v = await session.execute(
                  'return [...document.querySelectorAll("[data-lit]")].map((e) => +e.dataset.lit)',
                );
                return v.length === 2 && v.every((n) => n > 0) ? v : null;
              }),
            { message: 'both level meters to light' },
          );
          assert.equal(lit.length, 2);
          await screen(path.join(shots, 'road-2-levels.png'));

          marks.started = (await states()).find((s) => s.recording)?.at;
          assert.ok(marks.started, 'a first recording snapshot');
          await waitUntil(async () => (await lastState())?.elapsedMs >= 2500, { message: '2.5 s recorded' });
          marks.paused = await clickControl('Pause recording');
          await waitUntil(async () => (await lastState())?.paused === true, { message: 'the paused snapshot' });
          await inControls(() => waitText(session, 'Paused'));
          await screen(path.join(shots, 'road-2-paused.png'));
          await delay(Math.max(0, 2000 - (Date.now() - marks.paused)));
          marks.resumed = await clickControl('Resume recording');
          await waitUntil(async () => (await lastState())?.paused === false, { message: 'the resumed snapshot' });
          // Collapsed and expanded again, the corner staying put.
          await clickControl('Collapse recording details');
          await waitUntil(
            async () => {
              const s = await windowState(controls.id, env);
              return (
                s.width === collapsed.width &&
                s.height === collapsed.height &&
                s.x === collapsed.x &&
                s.y === collapsed.y
              );
            },
            { message: 'the controls to collapse' },
          );
          await clickControl('Expand recording details');
          await waitUntil(async () => (await windowState(controls.id, env)).width === 336, {
            message: 'the controls to expand',
          });
          await waitUntil(async () => (await lastState())?.elapsedMs >= 5000, { message: '5 s recorded' });
          marks.stopped = await clickControl('Stop recording');
          await waitUntil(async () => (await lastState())?.recording === false, { message: 'the final snapshot' });
          await waitUntil(async () => !(await visibleWindowNamed(env, CONTROLS_TITLE)), {
            message: 'the controls to hide',
          });
          await waitUntil(mainShown, { message: 'the main window to come back' });
          await waitText(session, 'Review recording');
          marks.review = await session.execute('return window.__road.review');
          for (const p of players.splice(0)) p.kill();

          // The levels moved: up with the tones, down to nothing while paused, up again after.
          const seen = await states();
          const live = seen.filter((s) => s.recording);
          const before = live.filter((s) => s.at < marks.paused && !s.paused);
          const during = live.filter((s) => s.paused);
          const afterResume = live.filter((s) => s.at > marks.resumed + 300 && !s.paused);
          for (const [name, list] of [
            ['before the pause', before],
            ['after the pause', afterResume],
          ]) {
            assert.ok(
              list.some((s) => s.microphone > 0.1 && s.system > 0.1),
              `levels ${name}`,
            );
          }
          assert.ok(
            during.length > 0 && during.every((s) => s.microphone === 0 && s.system === 0),
            'silent meters while paused',
          );
          assert.ok(new Set(live.map((s) => s.microphone)).size > 2, 'the microphone level changes');
          // The elapsed time stood still during the pause.
          assert.ok(
            during.every((s) => s.elapsedMs === during[0].elapsedMs),
            'no time counted while paused',
          );
        });

        // ---- 3. the review: duration, playback, save as WAV ---------------------------------
        let draft;
        let draftWav;
        await step('3 review', async () => {
          draft = (await invoke('capture_draft')).ok;
          assert.equal(draft.owner, USER);
          assert.match(draft.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
          assert.equal(draft.lockedMode, null);
          // What was recorded, by the wall clock: from the first snapshot (sent as the recorder
          // begins) to the stop click, less the pause, from the snapshot that said "paused" to
          // the one that said "resumed" (both go out at once). Within one 20 ms tick, give or
          // take the tens of milliseconds a click and a snapshot take to travel.
          const seen = await states();
          const first = seen.find((st) => st.recording);
          const pausedAt = seen.find((st) => st.paused);
          const resumedAt = seen.find((st) => st.at > pausedAt.at && !st.paused);
          const recorded = marks.stopped - first.at - (resumedAt.at - pausedAt.at);
          marks.deviation = draft.durationMs - recorded;
          marks.pauseMs = resumedAt.at - pausedAt.at;
          assert.ok(Math.abs(marks.deviation) <= 60, `draft ${draft.durationMs} ms, recorded ${recorded} ms`);
          assert.ok(Math.abs(marks.pauseMs - (marks.resumed - marks.paused)) <= 100, `a pause of ${marks.pauseMs} ms`);
          const lastLive = (await states()).filter((s) => s.recording).at(-1);
          assert.ok(draft.durationMs >= lastLive.elapsedMs && draft.durationMs - lastLive.elapsedMs <= 120);
          await waitText(session, `/ ${shownDuration(draft.durationMs)}`);

          const bytes = readFileSync(path.join(draftFolder, 'recording.wav'));
          draftWav = readWav(bytes);
          assert.deepEqual(
            { format: draftWav.format, channels: draftWav.channels, rate: draftWav.rate, bits: draftWav.bits },
            { format: 1, channels: 1, rate: 16_000, bits: 16 },
          );
          assert.equal(draftWav.dataBytes, draftWav.samples.length * 2);
          assert.ok(
            Math.abs(draftWav.samples.length / 16 - draft.durationMs) <= 20,
            'the WAV holds the draft’s duration',
          );
          // Both tones, in every 100 ms of the draft from the moment the meters first showed
          // sound (the test sound server starts a new capture late) to the end. A block counts
          // when most of its five 20 ms parts hold both: the resampler may stitch a few samples
          // now and then, and the resumed recording joins the tones out of phase.
          const heard = (await states()).find((st) => st.microphone > 0 && st.system > 0);
          const s = draftWav.samples;
          const part = 320;
          const partHasBoth = (from) => {
            const other = toneAmplitude(s, 16_000, CONTROL_HZ, from, from + part);
            const mic = toneAmplitude(s, 16_000, MIC_HZ, from, from + part);
            const system = toneAmplitude(s, 16_000, SYSTEM_HZ, from, from + part);
            return mic > 0.02 && system > 0.03 && mic > 5 * other && system > 5 * other;
          };
          let blocks = 0;
          let both = 0;
          for (let from = Math.ceil((heard.elapsedMs + 100) * 16); from + 5 * part <= s.length; from += 5 * part) {
            blocks++;
            let parts = 0;
            for (let i = 0; i < 5; i++) if (partHasBoth(from + i * part)) parts++;
            if (parts >= 3) both++;
          }
          marks.toneBlocks = `${both}/${blocks}`;
          assert.ok(blocks >= 20 && both >= blocks - 1, `both tones in ${both} of ${blocks} blocks of 100 ms`);

          // Playing the draft: through the program's audio address, and the position moves.
          await session.click(await session.find('button[aria-label="Play recording"]'));
          const playing = await waitUntil(
            () =>
              session.execute(`const a = document.querySelector('audio');
                return a && !a.paused && a.currentTime > 0.5 ? { src: a.src, t: a.currentTime, d: a.duration } : null;`),
            { message: 'the draft to play' },
          );
          const base = await session.execute('return window.__quorviNative.audioBase');
          assert.ok(playing.src.startsWith(base) && playing.src.endsWith(`/draft/${draft.id}`), playing.src);
          assert.ok(Math.abs(playing.d * 1000 - draft.durationMs) <= 20, `media length ${playing.d} s`);
          await delay(400);
          assert.ok((await session.execute('return document.querySelector("audio").currentTime')) > playing.t);
          await screen(path.join(shots, 'road-3-review.png'));
          await session.click(await session.find('button[aria-label="Pause recording"]'));

          // Save audio: the save dialog, a name typed as a person would, Return.
          const target = path.join(home, 'Saved recording.wav');
          await clickButton(session, 'Save audio');
          const dialog = await waitUntil(() => visibleWindowNamed(env, 'Save Recording'), {
            message: 'the save dialog',
          });
          await keysTo(env, dialog.id, 'ctrl+a');
          await typeInto(env, dialog.id, target);
          await screen(path.join(shots, 'road-3-save-dialog.png'));
          await keysTo(env, dialog.id, 'Return');
          await waitText(session, 'Audio saved');
          const saved = readWav(readFileSync(target));
          assert.deepEqual(
            { rate: saved.rate, channels: saved.channels, bits: saved.bits },
            { rate: 16_000, channels: 1, bits: 16 },
          );
          assert.equal(Buffer.compare(Buffer.from(saved.samples.buffer), Buffer.from(draftWav.samples.buffer)), 0);
        });

        // ---- 4. Create Note: converted to AAC, sent with the draft's id, processing page -----
        let jobId;
        await step('4 send', async () => {
          const wavSize = readFileSync(path.join(draftFolder, 'recording.wav')).length;
          assert.ok(wavSize > UPLOAD_LIMIT, `the draft (${wavSize} bytes) must exceed the upload limit`);
          await api('POST', '/__test/scenario', {
            body: { uploadConfig: { limits: { audioMaxBytes: UPLOAD_LIMIT } }, jobs: { stepMs: JOB_STEP_MS } },
          });
          const { token } = await (await api('POST', '/__test/tokens', { body: { userId: USER } })).json();

          // The review closed after the save; the record action opens it again for the draft.
          await clickButton(session, 'Record');
          await waitText(session, 'Review recording');
          for (const b of await session.findAll('button[aria-pressed]')) {
            if ((await session.text(b)).startsWith('Meeting')) await session.click(b);
          }
          assert.equal(
            await session.execute(
              'return document.querySelector("dialog button[aria-pressed=true]").innerText.split("\\n")[0]',
            ),
            'Meeting',
          );
          await clickButton(session, 'Create Note');
          const route = await waitUntil(
            async () => /^\/notes\/([^/]+)\/processing$/.exec(await session.execute('return location.pathname')),
            { timeout: 30_000, message: 'the processing page' },
          );
          jobId = decodeURIComponent(route[1]);
          await screen(path.join(shots, 'road-4-processing.png'));

          const { uploads } = await (await api('GET', '/__test/uploads')).json();
          assert.equal(uploads.length, 1);
          const [upload] = uploads;
          assert.deepEqual(
            {
              key: upload.idempotencyKey,
              parts: upload.parts,
              mode: upload.mode,
              duration: upload.audioDurationMs,
              filename: upload.filename,
              type: upload.contentType,
              status: upload.status,
              job: upload.jobId,
            },
            {
              key: draft.id,
              parts: ['mode', 'audioDurationMs', 'audio'],
              mode: 'meeting',
              duration: String(draft.durationMs),
              filename: 'quorvi-recording.m4a',
              type: 'audio/mp4',
              status: 201,
              job: jobId,
            },
          );
          assert.ok(upload.size > 0 && upload.size <= UPLOAD_LIMIT);
          // Asked first whether this draft was already sent; processing started after the upload.
          const { requests } = await (await api('GET', '/__test/requests')).json();
          const order = requests.map((r) => `${r.method} ${r.path}`);
          const lookup = requests.findIndex(
            (r) => r.path === '/uploads/attempt' && r.headers['idempotency-key'] === draft.id,
          );
          assert.ok(lookup >= 0, 'the upload lookup with the draft id');
          assert.ok(lookup < order.indexOf('POST /uploads'));
          assert.ok(order.indexOf('POST /uploads') < order.indexOf(`POST /jobs/${jobId}/process`));

          // What the service holds is AAC in an MPEG-4 file, with both tones in it.
          const audio = Buffer.from(
            await (await api('GET', `/jobs/${encodeURIComponent(jobId)}/audio`, { token })).arrayBuffer(),
          );
          assert.equal(createHash('sha256').update(audio).digest('hex'), upload.sha256);
          assert.equal(audio.toString('latin1', 4, 8), 'ftyp');
          const m4a = path.join(home, 'sent.m4a');
          writeFileSync(m4a, audio);
          const probe = JSON.parse(
            (
              await run('ffprobe', [
                '-v',
                'error',
                '-show_entries',
                'stream=codec_name,sample_rate:format=format_name,duration',
                '-of',
                'json',
                m4a,
              ])
            ).stdout,
          );
          assert.equal(probe.streams.length, 1);
          assert.equal(probe.streams[0].codec_name, 'aac');
          assert.match(probe.format.format_name, /mp4/);
          assert.ok(
            Math.abs(Number(probe.format.duration) * 1000 - draft.durationMs) <= 100,
            `AAC length ${probe.format.duration} s`,
          );
          const pcm = await new Promise((resolve, reject) => {
            const chunks = [];
            const ff = spawn('ffmpeg', ['-v', 'error', '-i', m4a, '-f', 's16le', '-ac', '1', '-ar', '16000', 'pipe:1']);
            ff.stdout.on('data', (d) => chunks.push(d));
            ff.on('error', reject);
            ff.on('exit', (code) =>
              code === 0 ? resolve(Buffer.concat(chunks)) : reject(new Error(`ffmpeg exited ${code}`)),
            );
          });
          const decoded = s16le(pcm);
          const other = toneAmplitude(decoded, 16_000, CONTROL_HZ);
          assert.ok(toneAmplitude(decoded, 16_000, MIC_HZ) > 20 * other, 'the microphone tone in the AAC file');
          assert.ok(toneAmplitude(decoded, 16_000, SYSTEM_HZ) > 20 * other, 'the system tone in the AAC file');

          // The draft is gone once sent.
          assert.deepEqual(await invoke('capture_draft'), { ok: null });
          assert.ok(!existsSync(path.join(draftFolder, 'recording.wav')));

          // The job moves through its stages while the processing page stays.
          const statuses = [];
          await waitUntil(
            async () => {
              const { job } = await (await api('GET', `/jobs/${encodeURIComponent(jobId)}`, { token })).json();
              if (statuses.at(-1) !== job.status) statuses.push(job.status);
              return job.status === 'completed';
            },
            { timeout: 20_000, message: 'the job to complete' },
          );
          assert.deepEqual(statuses.filter((s) => s !== 'queued').slice(-3), [
            'transcribing',
            'processing',
            'completed',
          ]);
          assert.equal(
            await session.execute('return location.pathname'),
            `/notes/${encodeURIComponent(jobId)}/processing`,
          );
          await api('POST', '/__test/scenario', { body: { uploadConfig: null } });
        });

        // ---- 5. quit: refused while recording, done when idle --------------------------------
        await step('5 quit', async () => {
          await clickButton(session, 'Record');
          await waitText(session, 'New recording');
          await clickButton(session, 'Start recording');
          const controls = await controlsWindow();
          await waitUntil(async () => !(await mainShown()), { message: 'the main window to hide' });
          // Collapsed again, where it was.
          await delay(500);
          const reopened = await windowState(controls.id, env);
          await screen(path.join(shots, 'road-5-recording-again.png'));
          assert.deepEqual(
            {
              width: reopened.width,
              height: reopened.height,
              right: reopened.x + reopened.width,
              bottom: reopened.y + reopened.height,
            },
            {
              width: 144,
              height: 50,
              right: screenArea.width - CONTROLS_MARGIN,
              bottom: screenArea.height - CONTROLS_MARGIN,
            },
          );

          // Opening Quorvi again brings the main window back; there Ctrl+Q asks to quit.
          const again = spawn(appBinary(), [], { env, stdio: 'ignore' });
          assert.equal(await new Promise((r) => again.on('exit', r)), 0);
          await waitUntil(mainShown, { message: 'the main window to come back' });
          await keysTo(env, (await mainWindow(env)).id, 'ctrl+q');
          const dialog = await waitUntil(() => visibleWindowNamed(env, 'Quit Quorvi'), { message: 'the quit dialog' });
          const texts = await nativeWindowTexts(env, { marker: 'Quit Quorvi' });
          assert.equal(texts.length, 1, 'one quit dialog');
          assert.ok(texts[0].includes(QUIT_REFUSAL), texts[0].join(' | '));
          await screen(path.join(shots, 'road-5-quit-refused.png'));
          // The recording goes on.
          const atDialog = (await lastState()).elapsedMs;
          await waitUntil(
            async () => {
              const s = await lastState();
              return s.recording && s.elapsedMs >= atDialog + 500;
            },
            { message: 'the recording to go on' },
          );
          assert.ok(existsSync(`/proc/${program}`));
          await keysTo(env, dialog.id, 'Return');
          await waitUntil(async () => !(await visibleWindowNamed(env, 'Quit Quorvi')), {
            message: 'the dialog to close',
          });

          await clickControl('Stop recording');
          await waitText(session, 'Review recording');
          await clickButton(session, 'Discard');
          await clickButton(session, 'Discard recording');
          await waitUntil(async () => (await invoke('capture_draft')).ok === null, { message: 'the draft to go' });
          await waitUntil(async () => !(await bodyText(session)).includes('Review recording'), {
            message: 'the review to close',
          });

          // Idle: Ctrl+Q ends the program, with status 0.
          await keysTo(env, (await mainWindow(env)).id, 'ctrl+q');
          await waitUntil(() => existsSync(exits) && readFileSync(exits, 'utf8').trim() !== '', {
            message: 'the program to exit',
          });
          assert.equal(readFileSync(exits, 'utf8').trim(), '0');
        });
      },
      { binary: wrapper },
    );

    // ---- relaunch: still signed in ----------------------------------------------------------
    await step('5 relaunch', async () => {
      await launch(driver, env, async ({ session, invoke }) => {
        await waitUntil(async () => (await session.execute('return location.pathname')) === '/notes', {
          timeout: 30_000,
          message: 'the workspace on /notes',
        });
        await waitText(session, 'My Notes');
        assert.ok(!(await bodyText(session)).includes('Sign in to Quorvi'));
        assert.equal(typeof (await invoke('auth_token')).ok, 'string');
        await screen(path.join(shots, 'road-5-relaunched.png'));
      });
    });

    const line =
      `main road: ${timings.join(' · ')} · total ${((Date.now() - roadStarted) / 1000).toFixed(1)} s ` +
      `(draft ${marks.deviation >= 0 ? '+' : ''}${marks.deviation} ms against the wall clock, pause ${marks.pauseMs} ms, ` +
      `both tones in ${marks.toneBlocks} blocks, review ${marks.review - marks.stopped} ms after stop)`;
    console.log(line);
  });
});
