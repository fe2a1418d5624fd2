// The road of one recording in the real program, as a person travels it: signed out, sign in
// through the (stand-in) browser; record the microphone and the system's sound with a pause in
// the middle, from the recording-controls window; review the draft, play it, save it as WAV
// through the save dialog; send it with an upload limit that forces the AAC conversion and land
// on the processing page, which moves to the Note once the service is done; there read the
// summary, open the map, play the recording from its middle, ask a question, copy a section, add
// and preview a PDF source, share by link and open the link's page, export the Markdown through
// the save dialog, create a Workstream from the Note; try to quit during a recording (refused),
// quit when idle, relaunch.
// Needs a display, a session bus, an unlocked keyring and the test sound server:
//   scripts/with-display scripts/with-keyring scripts/with-pulse node --test e2e/app/main-road.test.mjs
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { bodyText, buttonNamed, launch, makeHome, run, screen, signIn, waitText } from './desktop.mjs';
import { Driver, appBinary, childPids, skipReason, startDevService, stopPids, waitUntil } from './harness.mjs';
import { readWav, s16le, toneAmplitude, writeTone } from './wav.mjs';
import {
  clickAt,
  topLevelWindows,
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

// How WebDriver passes an element into a script.
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

// Markdown's emphasis left out: the text as the page shows it, whatever words are emphasised.
const plain = (markdown) => markdown.replace(/\*\*|__|`/g, '');

// The clipboard as another X client reads it.
const clipboard = (env) =>
  run('xclip', ['-o', '-selection', 'clipboard'], { env, timeout: 5000 }).then(
    (r) => r.stdout,
    () => '',
  );

// A one-page PDF whose lines are drawn in Helvetica: the first large, the rest smaller.
function onePagePdf(lines) {
  const text = lines.map((t, i) => `BT /F1 ${i ? 14 : 28} Tf 72 ${700 - i * 30} Td (${t}) Tj ET`).join('\n');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${text.length} >>\nstream\n${text}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let out = '%PDF-1.4\n';
  const offsets = objects.map((o, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${o}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return out;
}

// mm:ss as the review's player shows a length.
function shownDuration(ms) {
  const total = Math.floor(ms / 1000);
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
}

async function clickButton(session, text, timeout = 10_000) {
  const b = await waitUntil(() => buttonNamed(session, text), { timeout, message: `a "${text}" button` });
  await session.click(b);
}

describe('the main road of one recording in the real program', { skip: whyNot() ?? false, timeout: 480_000 }, () => {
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
        // What the main page hears of the recording; hidden, it hears only the last state.
        const mainStates = () => session.execute('return window.__road.states');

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
        // Everything the controls page hears of the recording, with the wall clock of its
        // arrival: it is on screen throughout. It listens from `listenInControls` on.
        const states = () => inControls(() => session.execute('return window.__controls?.states ?? []'));
        const lastState = async () => (await states()).at(-1) ?? null;
        const listenInControls = () =>
          inControls(() =>
            session.executeAsync(
              `const done = arguments[arguments.length - 1];
               window.__controls = { states: [] };
               window.__quorviNative.listen('capture-state', (p) => window.__controls.states.push({ at: Date.now(), ...p }))
                 .then(() => done(true), (e) => done(String(e)));`,
            ),
          );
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
          await signIn(session, { onSignInScreen: () => screen(path.join(shots, 'road-1-signed-out.png')) });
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
          assert.equal(
            await session.execute('return document.querySelector("dialog[open] input[type=radio]:checked").value'),
            'both',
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
          assert.equal(await listenInControls(), true);
          const hiddenSince = Date.now();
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

          assert.ok((await states()).some((s) => s.recording), 'live snapshots in the controls');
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
          // While hidden the main page heard nothing; shown again, it heard the final state alone.
          const heardHidden = (await mainStates()).filter((s) => s.at > hiddenSince);
          assert.equal(heardHidden.length, 1, JSON.stringify(heardHidden));
          assert.ok(heardHidden[0].at >= marks.stopped, 'the main page’s state came after the stop');
          assert.deepEqual([heardHidden[0].recording, heardHidden[0].draftReady], [false, true]);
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
          // What was recorded, by the wall clock: from the start to the stop click, less the
          // pause, from the snapshot that said "paused" to the one that said "resumed" (both go
          // out at once). The start is the arrival of a live snapshot less its elapsed time,
          // the earliest such (the controls listen only once they are up; a late snapshot only
          // arrives later). Within one 20 ms tick, give or take the tens of milliseconds a
          // click and a snapshot take to travel.
          const seen = await states();
          const pausedAt = seen.find((st) => st.paused);
          const resumedAt = seen.find((st) => st.at > pausedAt.at && !st.paused);
          const startedAt = Math.min(
            ...seen.filter((st) => st.recording && !st.paused && st.at < pausedAt.at).map((st) => st.at - st.elapsedMs),
          );
          const recorded = marks.stopped - startedAt - (resumedAt.at - pausedAt.at);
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
              'return document.querySelector("dialog[open] button[aria-pressed=true]").innerText.split("\\n")[0]',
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
          await api('POST', '/__test/scenario', { body: { uploadConfig: null } });
        });

        // ---- 5. the Note: its page, map, recording, a question, copies, a source, sharing ----
        let summary;
        await step('5 note', async () => {
          // The processing page notices the finished job and moves to the Note.
          await waitUntil(
            async () => (await session.execute('return location.pathname')) === `/notes/${encodeURIComponent(jobId)}`,
            { timeout: 20_000, message: 'the Note page' },
          );
          const { token } = await (await api('POST', '/__test/tokens', { body: { userId: USER } })).json();
          const results = await (await api('GET', `/jobs/${encodeURIComponent(jobId)}/results`, { token })).json();
          summary = plain((results.result ?? results).summary.summary);
          await waitText(session, (results.result ?? results).summary.title, 20_000);
          await waitText(session, summary.slice(0, 60), 20_000);
          await delay(300);
          await screen(path.join(shots, 'road-5-note.png'));
        });
        await step('5 map', async () => {
          await clickButton(session, 'Mind Map');
          await waitUntil(() => session.execute('return document.querySelectorAll(".react-flow__node").length > 2'), {
            message: 'the map’s nodes',
          });
          await delay(500);
          await screen(path.join(shots, 'road-5-map.png'));
          await clickButton(session, 'Overview');
        });
        await step('5 play', async () => {
          // Play, then a click on the middle of the position bar: playback goes on from there.
          await session.click(await session.find('button[aria-label="Play recording"]'));
          const length = await waitUntil(
            () =>
              session.execute(`const bar = document.querySelector('input[aria-label="Recording position"]');
                return bar && !bar.disabled && Number(bar.max) > 1 ? Number(bar.max) : null;`),
            { message: 'the recording’s length on the position bar' },
          );
          const src = await session.execute('return document.querySelector("audio").src');
          const base = await session.execute('return window.__quorviNative.audioBase');
          assert.ok(src.startsWith(base), `played through the app's audio address: ${src}`);
          await session.click(await session.find('input[aria-label="Recording position"]'));
          const from = await waitUntil(
            () =>
              session.execute(`const a = document.querySelector('audio');
                return !a.paused && Math.abs(a.currentTime - arguments[0] / 2) <= arguments[0] * 0.15 ? a.currentTime : null;`, length),
            { message: `playback from the middle of ${length} s` },
          );
          await waitUntil(() => session.execute('return document.querySelector("audio").currentTime').then((t) => t > from + 0.5), {
            message: 'the position to move on from the middle',
          });
          await screen(path.join(shots, 'road-5-playing.png'));
          await session.click(await session.find('button[aria-label="Pause recording"]'));
        });
        await step('5 ask', async () => {
          await api('POST', '/__test/scenario', { body: { assistant: { deltaMs: 120 } } });
          await clickButton(session, 'Ask this note');
          const area = await waitUntil(() => session.find('#job-assistant-question').catch(() => null), {
            message: 'the question box',
          });
          await session.click(area);
          await session.cmd('POST', `/element/${area}/value`, { text: 'What did we decide about the launch?' });
          await clickButton(session, 'Ask');
          // Text on screen while the service is still writing the answer.
          const streamed = await waitUntil(
            () =>
              session.execute(`const s = document.querySelector('[data-streaming="true"]');
                return s && s.textContent.trim() !== '' ? s.textContent.length : null;`),
            { timeout: 20_000, interval: 50, message: 'streamed answer text' },
          );
          await screen(path.join(shots, 'road-5-answer-streaming.png'));
          await waitUntil(
            () =>
              session.execute(
                `return [...document.querySelectorAll('[aria-label="Quorvi answered"]')].some((a) => a.textContent.includes('Sources used'))`,
              ),
            { timeout: 60_000, message: 'the finished answer' },
          );
          const finished = await session.execute(
            `return [...document.querySelectorAll('[aria-label="Quorvi answered"]')].at(-1).textContent.length`,
          );
          assert.ok(finished > streamed, 'the answer grew after its first text');
          await screen(path.join(shots, 'road-5-answered.png'));
          await session.click(await session.find('button[aria-label="Close assistant"]'));
          await api('POST', '/__test/scenario', { body: { assistant: null } });
        });
        await step('5 copy', async () => {
          const copy = await session.find('button[aria-label="Copy Summary"]');
          await session.click(copy);
          await waitUntil(() => clipboard(env).then((t) => plain(t).includes(summary.slice(0, 60))), {
            message: 'the summary on the clipboard',
          }).catch(async (e) => {
            const title = await session.execute('return arguments[0].title', { [ELEMENT_KEY]: copy });
            e.message += ` (the button says "${title}"; the clipboard holds "${(await clipboard(env)).slice(0, 200)}")`;
            throw e;
          });
          await screen(path.join(shots, 'road-5-copied.png'));
        });
        await step('5 source', async () => {
          const pdf = path.join(home, 'launch-checklist.pdf');
          writeFileSync(pdf, onePagePdf(['Launch checklist', 'Translation review by Friday', 'Pricing page copy signed off']));
          await clickButton(session, 'Sources');
          await clickButton(session, 'Add sources');
          const input = await waitUntil(() => session.find('dialog[open] input[type=file]').catch(() => null), {
            message: 'the file field of Add sources',
          });
          // WebDriver answers the file chooser itself (no GTK dialog opens for a file field).
          await session.cmd('POST', `/element/${input}/value`, { text: pdf });
          await clickButton(session, 'Add document');
          const preview = await waitUntil(
            () => session.find('button[aria-label="Preview launch checklist"]').catch(() => null),
            { timeout: 20_000, message: 'the new source' },
          );
          await session.click(preview);
          const frame = await waitUntil(() => session.find('iframe[title="Original PDF"]').catch(() => null), {
            message: 'the PDF frame',
          });
          assert.match(await session.execute('return arguments[0].src', { [ELEMENT_KEY]: frame }), /^blob:quorvi-app:\/\/localhost\//);
          // The web view's own viewer draws the page inside the blob frame; its text layer says what it drew.
          const drawn = await waitUntil(
            async () => {
              await session.frame(frame);
              try {
                await session.frame(await session.find('iframe'));
                return await session.execute(
                  `const t = document.querySelector('.textLayer'); const c = document.querySelector('.page canvas');
                   return c && t && t.textContent.includes('Launch checklist') ? t.textContent : null;`,
                );
              } catch {
                return null;
              } finally {
                await session.frame(null);
              }
            },
            { timeout: 20_000, message: 'the PDF drawn in its frame' },
          );
          assert.ok(drawn.includes('Pricing page copy signed off'), drawn);
          await screen(path.join(shots, 'road-5-pdf-preview.png'));
          await session.click(await session.find('button[aria-label="Close document preview"]'));
          await clickButton(session, 'Overview');
        });
        let shareToken;
        await step('5 share', async () => {
          await session.click(await session.find('button[aria-label="Share Note"]'));
          // The access menu opens on a click once the dialog has settled.
          const option = await waitUntil(
            async () => {
              const trigger = await session.find('button[aria-label="General access: Restricted"]').catch(() => null);
              if (!trigger) return null;
              await session.click(trigger);
              return waitUntil(
                async () => {
                  for (const o of await session.findAll('[role=option]')) {
                    if ((await session.execute('return arguments[0].textContent', { [ELEMENT_KEY]: o })).includes('Anyone with the link')) return o;
                  }
                  return null;
                },
                { timeout: 2000 },
              ).catch(() => null);
            },
            { message: 'the link option' },
          ).catch(async (e) => {
            const seen = await session.execute(
              `return [...document.querySelectorAll('dialog[open] button, [role=option]')].map((b) => (b.getAttribute('aria-label') || '') + '|' + b.textContent.trim()).join(' · ')`,
            );
            e.message += ` (${seen})`;
            throw e;
          });
          await session.click(option);
          await clickButton(session, 'Enable link access');
          await clickButton(session, 'Copy link');
          await waitText(session, 'Copied');
          const link = await waitUntil(() => clipboard(env).then((t) => (/\/shared\/[A-Za-z0-9_-]+$/.test(t.trim()) ? t.trim() : null)), {
            message: 'the link on the clipboard',
          });
          shareToken = /\/shared\/([A-Za-z0-9_-]+)$/.exec(link)[1];
          await screen(path.join(shots, 'road-5-share.png'));
          await clickButton(session, 'Done');
        });
        await step('5 shared page', async () => {
          // The link's page, reached inside the app as following the link there does.
          await session.execute(
            `history.pushState(null, '', '/shared/' + arguments[0]); dispatchEvent(new PopStateEvent('popstate'));`,
            shareToken,
          );
          await waitText(session, summary.slice(0, 60), 20_000);
          await screen(path.join(shots, 'road-5-shared-page.png'));
          await session.execute('history.back()');
          await waitUntil(
            async () => (await session.execute('return location.pathname')) === `/notes/${encodeURIComponent(jobId)}`,
            { message: 'back on the Note page' },
          );
        });
        await step('5 workstream', async () => {
          // Beside a long title the header shows this action as an icon, its name kept for assistive technology.
          const add = await waitUntil(
            async () => {
              for (const b of await session.findAll('button')) {
                const name = await session.execute(
                  'return arguments[0].getAttribute("aria-label") || arguments[0].textContent.trim()',
                  { [ELEMENT_KEY]: b },
                );
                if (name === 'Add to Workstream') return b;
              }
              return null;
            },
            { message: 'the "Add to Workstream" action' },
          );
          await session.click(add);
          await waitText(session, 'Create a Workstream');
          await session.execute(
            `[...document.querySelectorAll('dialog[open] *')].find((e) => e.children.length === 0 && e.textContent.trim() === 'Create a Workstream')
               .closest('a,button,[role=button]').click()`,
          );
          const name = await waitUntil(() => session.find('#workstream-name').catch(() => null), { message: 'the new Workstream form' });
          await session.click(name);
          await session.cmd('POST', `/element/${name}/value`, { text: 'Launch readiness' });
          await clickButton(session, 'Create workstream');
          await waitUntil(async () => /^\/workstreams\/(?!new$)[^/]+(\/chat)?$/.test(await session.execute('return location.pathname')), {
            timeout: 20_000,
            message: 'the Workstream page',
          });
          await waitText(session, 'Launch readiness');
          const openTab = async (name) => {
            const tab = await waitUntil(
              async () => {
                for (const t of await session.findAll('[role=tab]')) if ((await session.text(t)).trim().startsWith(name)) return t;
                return null;
              },
              { timeout: 20_000, message: `the "${name}" tab of the Workstream` },
            );
            await session.click(tab);
          };
          // The brief leads the Review view; the Map view draws the knowledge map.
          await openTab('Review');
          await waitText(session, 'Workstream brief', 30_000);
          await screen(path.join(shots, 'road-5-workstream-brief.png'));
          await openTab('Map');
          await waitUntil(
            () =>
              session.execute(
                `return document.querySelectorAll('.react-flow__node').length > 0 || document.body.innerText.includes('Refresh this workstream to update its map.')`,
              ),
            { timeout: 20_000, message: 'the knowledge map' },
          );
          await screen(path.join(shots, 'road-5-knowledge-map.png'));
        });

        await step('5 export', async () => {
          // Back to the Note from the library, as a person goes back to it.
          for (const link of await session.findAll('a')) {
            if ((await session.text(link)).trim() === 'My Notes') {
              await session.click(link);
              break;
            }
          }
          // The library holds this one Note.
          const card = await waitUntil(() => session.find('article a[href^="/notes/"]').catch(() => null), {
            message: 'the Note in the library',
          });
          await session.click(card);
          await waitUntil(async () => /^\/notes\/[^/]+$/.test(await session.execute('return location.pathname')), {
            message: 'a Note page',
          });
          assert.equal(await session.execute('return location.pathname'), `/notes/${encodeURIComponent(jobId)}`, 'the library opens the same Note');
          const target = path.join(home, 'Exported note.md');
          const before = new Set((await topLevelWindows(env)).map((w) => w.id));
          await session.click(await session.find('button[aria-label="Export note"]'));
          const item = await waitUntil(
            async () => {
              for (const o of await session.findAll('[role=menuitem]')) if ((await session.text(o)).trim() === 'Download Markdown') return o;
              return null;
            },
            { message: 'the Download Markdown item' },
          );
          await session.click(item);
          const dialog = await waitUntil(
            async () => {
              for (const w of await topLevelWindows(env)) {
                if (!before.has(w.id) && w.instance === 'quorvi' && w.name !== '' && (await windowState(w.id, env)).viewable) return w;
              }
              return null;
            },
            { message: 'the save dialog of the download' },
          );
          await keysTo(env, dialog.id, 'ctrl+a');
          await typeInto(env, dialog.id, target);
          await screen(path.join(shots, 'road-5-export-dialog.png'));
          await keysTo(env, dialog.id, 'Return');
          await waitUntil(() => existsSync(target) && plain(readFileSync(target, 'utf8')).includes(summary.slice(0, 60)), {
            message: 'the Markdown file',
          });
        });
        // ---- 6. quit: refused while recording, done when idle --------------------------------
        await step('6 quit', async () => {
          await clickButton(session, 'Record');
          await waitText(session, 'New recording');
          await clickButton(session, 'Start recording');
          const controls = await controlsWindow();
          await waitUntil(async () => !(await mainShown()), { message: 'the main window to hide' });
          // Collapsed again, where it was.
          await delay(500);
          const reopened = await windowState(controls.id, env);
          await screen(path.join(shots, 'road-6-recording-again.png'));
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
          await screen(path.join(shots, 'road-6-quit-refused.png'));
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
    await step('6 relaunch', async () => {
      await launch(driver, env, async ({ session, invoke }) => {
        await waitUntil(async () => (await session.execute('return location.pathname')) === '/notes', {
          timeout: 30_000,
          message: 'the workspace on /notes',
        });
        await waitText(session, 'My Notes');
        assert.ok(!(await bodyText(session)).includes('Sign in to Quorvi'));
        assert.equal(typeof (await invoke('auth_token')).ok, 'string');
        await screen(path.join(shots, 'road-6-relaunched.png'));
      });
    });

    const line =
      `main road: ${timings.join(' · ')} · total ${((Date.now() - roadStarted) / 1000).toFixed(1)} s ` +
      `(draft ${marks.deviation >= 0 ? '+' : ''}${marks.deviation} ms against the wall clock, pause ${marks.pauseMs} ms, ` +
      `both tones in ${marks.toneBlocks} blocks, review ${marks.review - marks.stopped} ms after stop)`;
    console.log(line);
  });
});
