// Upload benchmark (run through bench/upload). The program is signed in through the stand-in
// browser and shown the new-Note screen; a 90 MB WAV file is given to the drop zone's input, so
// the page holds the same disk-backed File a person's choice gives it. Then, in turns:
// - page: the page's fetch (the native HTTP facility) posts it as the intake does, a form with
//   "audio" and "mode", with the session's token;
// - curl: the same form to the same route with the same token.
// While the page uploads, the resident memory of the program and of each process below it (the
// WebKit web and network processes) is sampled every 20 ms; growth = peak − the level just before.
import { execFile } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { closeSync, existsSync, openSync, readFileSync, rmSync, writeSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

import { bodyText, launch, makeHome, signIn } from '../e2e/app/desktop.mjs';
import { Driver, appBinary, descendantPids, startDevService, waitUntil } from '../e2e/app/harness.mjs';

const run = promisify(execFile);
const FILE_BYTES = 90 * 1024 * 1024;
const RUNS = 3;
const MiB = 1024 * 1024;
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

function writeAudio(file, size) {
  const hash = createHash('sha256');
  const fd = openSync(file, 'w');
  try {
    const header = Buffer.alloc(44);
    header.write('RIFF', 0);
    header.writeUInt32LE(size - 8, 4);
    header.write('WAVEfmt data', 8);
    writeSync(fd, header);
    hash.update(header);
    for (let at = 44; at < size; ) {
      const piece = randomBytes(Math.min(4 * MiB, size - at));
      writeSync(fd, piece);
      hash.update(piece);
      at += piece.length;
    }
  } finally {
    closeSync(fd);
  }
  return hash.digest('hex');
}

function rssBytes(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/statm`, 'utf8').split(' ')[1]) * 4096;
  } catch {
    return 0;
  }
}

function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return String(pid);
  }
}

// Samples the processes until `stop` resolves; per process the level before and the peak.
async function sampleDuring(pids, work) {
  const before = new Map(pids.map((p) => [p, rssBytes(p)]));
  const peak = new Map(before);
  let totalBefore = [...before.values()].reduce((a, b) => a + b, 0);
  let totalPeak = totalBefore;
  let done = false;
  const sampler = (async () => {
    while (!done) {
      let total = 0;
      for (const p of pids) {
        const v = rssBytes(p);
        total += v;
        if (v > peak.get(p)) peak.set(p, v);
      }
      if (total > totalPeak) totalPeak = total;
      await delay(20);
    }
  })();
  try {
    return { result: await work(), before, peak, totalBefore, totalPeak };
  } finally {
    done = true;
    await sampler;
  }
}

async function elementWithText(session, css, text) {
  for (const el of await session.findAll(css)) if ((await session.text(el)).includes(text)) return el;
  return null;
}

async function main() {
  const binary = path.resolve(appBinary());
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build it (make build) or set QUORVI_APP`);
  const { home, env } = await makeHome('quorvi-bench-upload-');
  const audio = path.join(home, 'bench-upload.wav');
  const sha256 = writeAudio(audio, FILE_BYTES);
  const service = await startDevService();
  const driver = await Driver.start({ env });
  try {
    await fetch(`${service.url}/__test/scenario`, {
      method: 'POST',
      body: JSON.stringify({ uploadConfig: { limits: { audioMaxBytes: 95_000_000 } }, aiConsent: { allowed: true } }),
    });
    console.log(`program: ${binary}`);
    console.log(`file: ${FILE_BYTES} bytes (${(FILE_BYTES / MiB).toFixed(0)} MiB), ${RUNS} runs each`);
    await launch(driver, env, async ({ session, invoke, program }) => {
      await signIn(session);
      await session.click(await waitUntil(() => elementWithText(session, 'nav a', 'New Note')));
      await waitUntil(async () => (await bodyText(session)).includes('Up to 90.6 MB'));
      // Keep the File the page is given (the intake clears its input after taking it).
      await session.execute(
        `document.addEventListener('change', (e) => { if (e.target.type === 'file') window.__benchFile = e.target.files[0]; }, true);`,
      );
      const input = await session.find('input[type="file"][aria-label="Audio upload"]');
      await session.cmd('POST', `/element/${input}/value`, { text: audio });
      await waitUntil(() => session.execute('return window.__benchFile ? window.__benchFile.size : 0'));
      const { ok: token } = await invoke('auth_token');
      const pids = [program, ...descendantPids(program)];
      console.log(`processes: ${pids.map((p) => `${processName(p)} (${p})`).join(', ')}`);

      const page = [];
      const curl = [];
      let worst = null;
      for (let i = 1; i <= RUNS; i++) {
        await delay(1500); // let the last upload's memory settle
        const sample = await sampleDuring(pids, () =>
          session.executeAsync(
            `const done = arguments[arguments.length - 1];
             const [url, token] = arguments;
             const form = new FormData();
             form.append('audio', window.__benchFile);
             form.append('mode', 'general');
             const start = performance.now();
             window.__quorviNative.fetch(url, { method: 'POST', headers: { Authorization: 'Bearer ' + token, Accept: 'application/json' }, body: form })
               .then(async (res) => ({ status: res.status, body: await res.json(), ms: performance.now() - start }))
               .then(done, (e) => done({ error: String(e) }));`,
            `${service.url}/uploads`,
            token,
          ),
        );
        const r = sample.result;
        if (r.error || r.status !== 201) throw new Error(`page upload failed: ${JSON.stringify(r).slice(0, 300)}`);
        page.push(r.ms / 1000);
        const growth = sample.totalPeak - sample.totalBefore;
        if (!worst || growth > worst.growth) worst = { growth, sample };

        const { stdout } = await run('curl', [
          '-s', '-o', '/dev/null', '-w', '%{http_code} %{time_total}',
          '-H', `Authorization: Bearer ${token}`,
          '-F', 'mode=general', '-F', `audio=@${audio};type=audio/wav`,
          `${service.url}/uploads`,
        ]);
        const [code, seconds] = stdout.trim().split(' ');
        if (code !== '201') throw new Error(`curl upload failed with ${code}`);
        curl.push(Number(seconds));
        console.log(
          `run ${i}: page ${page.at(-1).toFixed(2)} s, curl ${curl.at(-1).toFixed(2)} s, ` +
            `program growth ${(growth / MiB).toFixed(0)} MiB`,
        );
      }
      const { uploads } = await (await fetch(`${service.url}/__test/uploads`)).json();
      const intact = uploads.every((u) => u.size === FILE_BYTES && u.sha256 === sha256);

      const mbps = (s) => FILE_BYTES / MiB / s;
      const ratio = median(curl) / median(page);
      const growth = worst.growth;
      console.log(`every upload intact: ${intact}`);
      console.log(`page fetch: median ${median(page).toFixed(2)} s, ${mbps(median(page)).toFixed(0)} MiB/s`);
      console.log(`curl:       median ${median(curl).toFixed(2)} s, ${mbps(median(curl)).toFixed(0)} MiB/s`);
      console.log(`throughput page/curl: ${ratio.toFixed(2)} (goal ≥ 0.80)`);
      for (const p of pids) {
        const d = worst.sample.peak.get(p) - worst.sample.before.get(p);
        console.log(
          `  ${processName(p)}: ${(worst.sample.before.get(p) / MiB).toFixed(0)} → peak ${(worst.sample.peak.get(p) / MiB).toFixed(0)} MiB (+${(d / MiB).toFixed(0)})`,
        );
      }
      console.log(
        `program memory growth during the upload: ${(growth / MiB).toFixed(0)} MiB = ${(growth / FILE_BYTES).toFixed(2)} × the file ` +
          `(goal ≤ 1.50 ×; resident memory of the program and its WebKit processes, worst run)`,
      );
    });
  } finally {
    await driver.stop();
    await service.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`bench/upload: ${e.message}`);
  process.exit(1);
});
