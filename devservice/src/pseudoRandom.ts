// Deterministic bytes for GET /__test/bytes, so a test on either side can rebuild the expected
// content from the seed alone: mulberry32 seeded with the 32-bit seed, each output word written
// little-endian, the last word cut to the requested length.

// A multiple of 4, so that only the last chunk ever cuts a word.
const CHUNK = 64 * 1024;

export function* pseudoRandomChunks(size: number, seed: number): Generator<Buffer> {
  let state = seed >>> 0;
  let left = size;
  while (left > 0) {
    const length = Math.min(CHUNK, left);
    const words = Buffer.allocUnsafe(Math.ceil(length / 4) * 4);
    for (let offset = 0; offset < words.length; offset += 4) {
      state = (state + 0x6d2b79f5) >>> 0;
      let t = state;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      words.writeUInt32LE((t ^ (t >>> 14)) >>> 0, offset);
    }
    left -= length;
    yield length === words.length ? words : words.subarray(0, length);
  }
}
