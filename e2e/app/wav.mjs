// Sound for the recording suites: sine-tone WAV files (or their bytes) to play into the test
// sound server, a reader for the 16-bit PCM WAV files the program writes, and a Goertzel filter
// that tells how much of a frequency a stretch of samples holds.
import { writeFileSync } from 'node:fs';

// The bytes of a mono 16-bit PCM WAV of a sine tone at `amplitude` (0..1 of full scale).
export function toneWav({ hz, seconds, amplitude = 0.1, rate = 48_000 }) {
  const frames = Math.round(seconds * rate);
  const out = Buffer.alloc(44 + frames * 2);
  out.write('RIFF', 0, 'latin1');
  out.writeUInt32LE(36 + frames * 2, 4);
  out.write('WAVEfmt ', 8, 'latin1');
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(1, 22);
  out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate * 2, 28);
  out.writeUInt16LE(2, 32);
  out.writeUInt16LE(16, 34);
  out.write('data', 36, 'latin1');
  out.writeUInt32LE(frames * 2, 40);
  for (let i = 0; i < frames; i++) {
    out.writeInt16LE(Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * hz * i) / rate)), 44 + 2 * i);
  }
  return out;
}

export function writeTone(file, tone) {
  writeFileSync(file, toneWav(tone));
}

// The format and the samples (Int16Array, interleaved) of a PCM WAV file's bytes.
export function readWav(bytes) {
  if (bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WAVE') {
    throw new Error('not a RIFF/WAVE file');
  }
  let format;
  for (let pos = 12; pos + 8 <= bytes.length;) {
    const id = bytes.toString('latin1', pos, pos + 4);
    const size = bytes.readUInt32LE(pos + 4);
    const body = pos + 8;
    if (id === 'fmt ') {
      format = {
        format: bytes.readUInt16LE(body),
        channels: bytes.readUInt16LE(body + 2),
        rate: bytes.readUInt32LE(body + 4),
        bits: bytes.readUInt16LE(body + 14),
      };
    } else if (id === 'data') {
      if (!format) throw new Error('data chunk before fmt chunk');
      const data = bytes.subarray(body, Math.min(body + size, bytes.length));
      const samples = new Int16Array(data.length >> 1);
      for (let i = 0; i < samples.length; i++) samples[i] = data.readInt16LE(2 * i);
      return { ...format, dataBytes: size, samples };
    }
    pos = body + size + (size & 1);
  }
  throw new Error('no data chunk');
}

// Samples of raw little-endian 16-bit PCM (what `ffmpeg -f s16le` writes).
export function s16le(bytes) {
  const samples = new Int16Array(bytes.length >> 1);
  for (let i = 0; i < samples.length; i++) samples[i] = bytes.readInt16LE(2 * i);
  return samples;
}

// The amplitude (0..1 of full scale) of `hz` in `samples[from, to)`, by the Goertzel filter.
export function toneAmplitude(samples, rate, hz, from = 0, to = samples.length) {
  const n = to - from;
  if (n <= 0) return 0;
  const k = Math.round((n * hz) / rate);
  const w = (2 * Math.PI * k) / n;
  const coeff = 2 * Math.cos(w);
  let s1 = 0;
  let s2 = 0;
  for (let i = from; i < to; i++) {
    const s0 = samples[i] / 32768 + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return (2 * Math.sqrt(Math.max(power, 0))) / n;
}
