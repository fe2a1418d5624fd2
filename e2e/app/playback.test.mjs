// Every kind of recording a Note may hold plays in the real program's web view, and seeks:
// WAV (sent unchanged), AAC in MPEG-4 (what the app sends for a recording over the upload
// limit), MP3 and WebM. Each file is made here by ffmpeg and stored as one of the user's Notes;
// the page plays it through the note-audio address that the web client's players use.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launch, makeHome, run, screen, signIn } from './desktop.mjs';
import { Driver, skipReason, startDevService } from './harness.mjs';

const shots = process.env.QUORVI_E2E_SHOTS || path.join(os.tmpdir(), 'quorvi-e2e-shots');
const USER = 'user_ada';
const SECONDS = 6;

function whyNot() {
  return skipReason() ?? (process.env.QUORVI_KEYRING_INNER ? null : 'no throw-away keyring: run under scripts/with-keyring');
}

// The app's own converter's settings for AAC; common ones for the rest.
const FORMATS = [
  { name: 'WAV', file: 'note.wav', type: 'audio/wav', codec: ['-c:a', 'pcm_s16le', '-ar', '16000', '-f', 'wav'] },
  { name: 'AAC in MPEG-4', file: 'note.m4a', type: 'audio/mp4', codec: ['-c:a', 'aac', '-b:a', '48000', '-f', 'ipod'] },
  { name: 'MP3', file: 'note.mp3', type: 'audio/mpeg', codec: ['-c:a', 'libmp3lame', '-b:a', '64k', '-f', 'mp3'] },
  { name: 'WebM (Opus)', file: 'note.webm', type: 'audio/webm', codec: ['-c:a', 'libopus', '-b:a', '48k', '-f', 'webm'] },
];

async function makeAudio(dir, format) {
  const out = path.join(dir, format.file);
  await run('ffmpeg', [
    '-nostdin', '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=48000:duration=${SECONDS}`,
    ...format.codec, out,
  ]);
  return readFileSync(out);
}

// Stores the bytes as a Note of the user through the service's own upload.
async function storeNote(service, format, bytes) {
  const { token } = await (
    await fetch(`${service.url}/__test/tokens`, { method: 'POST', body: JSON.stringify({ userId: USER }) })
  ).json();
  const body = new FormData();
  body.append('mode', 'general');
  body.append('audioDurationMs', String(SECONDS * 1000));
  body.append('audio', new Blob([bytes], { type: format.type }), format.file);
  const res = await fetch(`${service.url}/uploads`, {
    method: 'POST',
    headers: { authorization: `Bearer ${token}`, 'idempotency-key': `playback-${format.file}` },
    body,
  });
  assert.equal(res.status, 201, await res.clone().text());
  return (await res.json()).job.id;
}

// Plays the Note's recording in the page, then seeks near its end; answers what the element saw.
const PLAY_AND_SEEK = `
  const [jobId, seekTo, done] = arguments;
  const base = window.__quorviNative.audioBase.endsWith('/') ? window.__quorviNative.audioBase : window.__quorviNative.audioBase + '/';
  const audio = new Audio(base + 'owned/' + jobId);
  audio.muted = true;
  const seen = { error: null, duration: null, played: 0, seeked: null };
  let seeking = false;
  const finish = () => { audio.pause(); done(seen); };
  const limit = setTimeout(finish, 20000);
  audio.addEventListener('error', () => { seen.error = audio.error ? audio.error.code : -1; clearTimeout(limit); finish(); });
  audio.addEventListener('timeupdate', () => {
    if (!seeking && audio.currentTime > 0.3) {
      seeking = true;
      seen.played = audio.currentTime;
      seen.duration = audio.duration;
      audio.currentTime = seekTo;
    }
  });
  audio.addEventListener('seeked', () => {
    const at = audio.currentTime;
    // Playback goes on from the new place.
    const began = Date.now();
    const check = () => {
      if (audio.currentTime > at + 0.2 || Date.now() - began > 3000) {
        seen.seeked = { at, after: audio.currentTime, waited: Date.now() - began, state: audio.readyState, paused: audio.paused };
        clearTimeout(limit);
        finish();
      } else setTimeout(check, 50);
    };
    check();
  });
  audio.play().catch((e) => { seen.error = String(e); clearTimeout(limit); finish(); });
`;

describe('a Note recording plays in the real program', { skip: whyNot() ?? false, timeout: 240_000 }, () => {
  let home;
  let env;
  let service;
  let driver;
  let scratch;

  before(async () => {
    mkdirSync(shots, { recursive: true });
    scratch = path.join(os.tmpdir(), `quorvi-e2e-audio-${process.pid}`);
    mkdirSync(scratch, { recursive: true });
    ({ home, env } = await makeHome('quorvi-e2e-playback-'));
    service = await startDevService();
    driver = await Driver.start({ env });
  });

  after(async () => {
    await driver?.stop();
    await service?.stop();
    rmSync(home, { recursive: true, force: true });
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  test('WAV, AAC in MPEG-4, MP3 and WebM each play and seek', async () => {
    const notes = [];
    for (const format of FORMATS) notes.push({ format, jobId: await storeNote(service, format, await makeAudio(scratch, format)) });

    await launch(driver, env, async ({ session }) => {
      await signIn(session);

      const failures = [];
      for (const { format, jobId } of notes) {
        const seen = await session.executeAsync(PLAY_AND_SEEK, jobId, SECONDS - 2);
        const ok =
          seen.error === null &&
          seen.played > 0.3 &&
          Math.abs(seen.duration - SECONDS) < 0.5 &&
          seen.seeked !== null &&
          Math.abs(seen.seeked.at - (SECONDS - 2)) < 0.3 &&
          seen.seeked.after > seen.seeked.at;
        if (!ok) failures.push(`${format.name}: ${JSON.stringify(seen)}`);
      }
      await screen(path.join(shots, 'playback.png'));
      assert.deepEqual(failures, []);
    });
  });
});
