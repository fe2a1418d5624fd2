// A large audio file uploaded from the new-Note screen of the real program: "New Note", a file
// chosen for the drop zone's input, "Create Note". The 90 MB file goes through the page's fetch
// and the native HTTP facility; the button says "Uploading" meanwhile, the page lands on the
// processing page with the large-recording note, and the service received every byte.
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { closeSync, mkdirSync, openSync, rmSync, writeSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { bodyText, launch, makeHome, screen, signIn } from './desktop.mjs';
import { Driver, skipReason, startDevService, waitUntil } from './harness.mjs';

const shots = process.env.QUORVI_E2E_SHOTS || path.join(os.tmpdir(), 'quorvi-e2e-shots');
const FILE_BYTES = 90 * 1024 * 1024;
const AUDIO_LIMIT = 95_000_000;

function whyNot() {
  return skipReason() ?? (process.env.QUORVI_KEYRING_INNER ? null : 'no throw-away keyring: run under scripts/with-keyring');
}

// A WAV header over pseudo-random samples, written in pieces; returns its SHA-256.
function writeAudio(file, size) {
  const hash = createHash('sha256');
  const fd = openSync(file, 'w');
  try {
    const header = Buffer.alloc(44);
    header.write('RIFF', 0);
    header.writeUInt32LE(size - 8, 4);
    header.write('WAVEfmt ', 8);
    header.writeUInt32LE(16, 16);
    header.writeUInt16LE(1, 20);
    header.writeUInt16LE(1, 22);
    header.writeUInt32LE(16_000, 24);
    header.writeUInt32LE(32_000, 28);
    header.writeUInt16LE(2, 32);
    header.writeUInt16LE(16, 34);
    header.write('data', 36);
    header.writeUInt32LE(size - 44, 40);
    writeSync(fd, header);
    hash.update(header);
    for (let at = 44; at < size; ) {
      const piece = randomBytes(Math.min(4 << 20, size - at));
      writeSync(fd, piece);
      hash.update(piece);
      at += piece.length;
    }
  } finally {
    closeSync(fd);
  }
  return hash.digest('hex');
}

async function elementWithText(session, css, text) {
  for (const el of await session.findAll(css)) {
    if ((await session.text(el)).includes(text)) return el;
  }
  return null;
}

describe('a large audio upload in the real program', { skip: whyNot() ?? false, timeout: 240_000 }, () => {
  let home;
  let env;
  let service;
  let driver;
  let audio;
  let sha256;

  before(async () => {
    mkdirSync(shots, { recursive: true });
    ({ home, env } = await makeHome('quorvi-e2e-upload-'));
    audio = path.join(home, 'Team offsite.wav');
    sha256 = writeAudio(audio, FILE_BYTES);
    service = await startDevService();
    const scenario = await fetch(`${service.url}/__test/scenario`, {
      method: 'POST',
      body: JSON.stringify({
        uploadConfig: { limits: { audioMaxBytes: AUDIO_LIMIT } },
        aiConsent: { allowed: true },
        // The job stays in its first stage, so the processing page is what the upload ends on.
        jobs: { stepMs: 600_000 },
      }),
    });
    assert.equal(scenario.status, 200);
    driver = await Driver.start({ env });
  });

  after(async () => {
    await driver?.stop();
    await service?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  test('a 90 MB file chosen in the file dialog uploads and opens the processing page', async () => {
    await launch(driver, env, async ({ session }) => {
      const waitText = (text, timeout = 20_000) =>
        waitUntil(async () => (await bodyText(session)).includes(text), { timeout, message: `"${text}" on the page` });

      await signIn(session);

      await session.click(await waitUntil(() => elementWithText(session, 'nav a', 'New Note'), { message: 'New Note' }));
      await waitText('Up to 90.6 MB');
      await screen(path.join(shots, 'upload-1-intake.png'));

      // Under automation WebKit answers a file input's open panel itself (with the files the
      // driver gives the input) instead of showing the GTK file dialog, so the file is chosen
      // through WebDriver's command for file inputs: the page gets the same disk-backed File.
      const input = await session.find('input[type="file"][aria-label="Audio upload"]');
      await session.cmd('POST', `/element/${input}/value`, { text: audio });
      await waitText('Team offsite.wav');

      const create = await waitUntil(() => elementWithText(session, 'button', 'Create Note'));
      await session.click(create);
      await waitUntil(async () => (await session.text(create)).trim() === 'Uploading', {
        timeout: 10_000,
        interval: 20,
        message: 'the button to say "Uploading"',
      });
      await screen(path.join(shots, 'upload-3-uploading.png'));

      await waitUntil(async () => /^\/notes\/[^/]+\/processing$/.test(await session.execute('return location.pathname')), {
        timeout: 180_000,
        interval: 250,
        message: 'the processing page',
      });
      await waitText('Processing analysis');
      await waitText('Large recording');
      await screen(path.join(shots, 'upload-4-processing.png'));

      const { uploads } = await (await fetch(`${service.url}/__test/uploads`)).json();
      assert.equal(uploads.length, 1);
      assert.equal(uploads[0].size, FILE_BYTES);
      assert.equal(uploads[0].sha256, sha256);
      assert.equal(uploads[0].filename, 'Team offsite.wav');
      assert.equal(uploads[0].status, 201);
    });
  });
});
