// Plays the draft through the note-audio scheme (and, when asked, seeks past the first 2 MiB
// window) and reports how far playback got.
const N = window.__quorviNative;

function until(test, ms) {
  return new Promise((resolve) => {
    const started = performance.now();
    const tick = () => {
      if (test() || performance.now() - started > ms) resolve(test());
      else setTimeout(tick, 50);
    };
    tick();
  });
}

async function main() {
  const { id, seek } = await N.invoke('config');
  const audio = document.getElementById('player');
  const report = { base: N.audioBase || null, errors: [] };
  audio.addEventListener('error', () => report.errors.push(audio.error ? audio.error.code : -1));
  audio.muted = true;
  audio.src = N.audioBase + 'draft/' + id;
  try {
    await audio.play();
  } catch (e) {
    report.errors.push(String(e));
  }
  report.started = await until(() => audio.currentTime > 1, 15000);
  report.startTime = audio.currentTime;
  report.duration = audio.duration;
  if (seek) {
    // Beyond the first window: the element has to ask for a later range.
    audio.currentTime = 100;
    report.seeked = await until(() => audio.currentTime > 100.5, 15000);
    report.endTime = audio.currentTime;
  }
  await N.invoke('report', report);
}
main().catch((e) => N.invoke('report', { crashed: String(e) }));
