// A minimal X11 client over the display's Unix socket, just enough to watch a window from
// outside: list top-level windows, read WM_CLASS, map state, size, and the window's pixels.
// One spawn-free round trip per question keeps a sample to a few milliseconds, where
// `import -window` needs well over a hundred.
import { readFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

const pad4 = (n) => (4 - (n % 4)) % 4;

function displayNumber(display) {
  const m = /^(?:unix)?:(\d+)(?:\.\d+)?$/.exec(display ?? '');
  if (!m) throw new Error(`DISPLAY ${JSON.stringify(display)} is not a local display`);
  return m[1];
}

// The MIT-MAGIC-COOKIE-1 for this display from the Xauthority file, if any.
function cookie(number) {
  const file = process.env.XAUTHORITY || path.join(os.homedir(), '.Xauthority');
  let buf;
  try {
    buf = readFileSync(file);
  } catch {
    return null;
  }
  let at = 0;
  const str = () => {
    const len = buf.readUInt16BE(at);
    const v = buf.subarray(at + 2, at + 2 + len);
    at += 2 + len;
    return v;
  };
  while (at + 2 <= buf.length) {
    const family = buf.readUInt16BE(at);
    at += 2;
    str(); // address
    const num = str().toString();
    const name = str().toString();
    const data = str();
    const local = family === 256 || family === 65535;
    if (local && (num === number || num === '') && name === 'MIT-MAGIC-COOKIE-1') return { name, data };
  }
  return null;
}

const WM_CLASS = 67; // predefined atoms
const STRING = 31;

export class X11 {
  static connect(display = process.env.DISPLAY) {
    const number = displayNumber(display);
    const auth = cookie(number);
    return new Promise((resolve, reject) => {
      const sock = net.createConnection({ path: `/tmp/.X11-unix/X${number}` });
      const x = new X11(sock);
      sock.once('error', reject);
      sock.once('connect', () => {
        const name = auth ? Buffer.from(auth.name) : Buffer.alloc(0);
        const data = auth ? auth.data : Buffer.alloc(0);
        const head = Buffer.alloc(12);
        head.writeUInt8(0x6c, 0); // little-endian
        head.writeUInt16LE(11, 2);
        head.writeUInt16LE(0, 4);
        head.writeUInt16LE(name.length, 6);
        head.writeUInt16LE(data.length, 8);
        sock.write(Buffer.concat([head, name, Buffer.alloc(pad4(name.length)), data, Buffer.alloc(pad4(data.length))]));
      });
      x.onSetup = (reply) => {
        sock.off('error', reject);
        sock.on('error', () => {});
        if (reply[0] !== 1) {
          sock.destroy();
          reject(new Error(`the X server refused the connection: ${reply.subarray(8, 8 + reply[1]).toString()}`));
          return;
        }
        const vendorLen = reply.readUInt16LE(24);
        const formats = reply[29];
        const screens = 40 + vendorLen + pad4(vendorLen) + 8 * formats;
        x.root = reply.readUInt32LE(screens);
        x.idBase = reply.readUInt32LE(12);
        x.idMask = reply.readUInt32LE(16);
        resolve(x);
      };
    });
  }

  constructor(sock) {
    this.sock = sock;
    this.buf = Buffer.alloc(0);
    this.seq = 0;
    this.pending = new Map();
    this.nextId = 0;
    sock.on('data', (d) => this.#onData(d));
  }

  #onData(d) {
    this.buf = this.buf.length ? Buffer.concat([this.buf, d]) : d;
    for (;;) {
      if (this.onSetup) {
        if (this.buf.length < 8) return;
        const total = 8 + this.buf.readUInt16LE(6) * 4;
        if (this.buf.length < total) return;
        const reply = this.buf.subarray(0, total);
        this.buf = this.buf.subarray(total);
        const cb = this.onSetup;
        this.onSetup = null;
        cb(reply);
        continue;
      }
      if (this.buf.length < 32) return;
      const kind = this.buf[0];
      const total = kind === 1 ? 32 + this.buf.readUInt32LE(4) * 4 : 32;
      if (this.buf.length < total) return;
      const packet = this.buf.subarray(0, total);
      this.buf = this.buf.subarray(total);
      if (kind > 1) {
        this.onEvent?.(packet, performance.now());
        continue;
      }
      const seq = packet.readUInt16LE(2);
      const p = this.pending.get(seq);
      if (!p) continue;
      this.pending.delete(seq);
      if (kind === 0) p.reject(Object.assign(new Error(`X error ${packet[1]}`), { code: packet[1] }));
      else p.resolve(Buffer.from(packet));
    }
  }

  // A request without a reply; its errors, if any, are dropped.
  #send(opcode, data, body) {
    const req = Buffer.alloc(4 + body.length);
    req.writeUInt8(opcode, 0);
    req.writeUInt8(data, 1);
    req.writeUInt16LE(req.length / 4, 2);
    body.copy(req, 4);
    this.seq = (this.seq + 1) & 0xffff;
    this.sock.write(req);
    return this.seq;
  }

  #request(opcode, data, body) {
    return new Promise((resolve, reject) => {
      this.pending.set(this.#send(opcode, data, body), { resolve, reject });
    });
  }

  // The major opcode and first event code of an extension, or null when the server lacks it.
  async extension(name) {
    const n = Buffer.from(name, 'latin1');
    const body = Buffer.alloc(4 + n.length + pad4(n.length));
    body.writeUInt16LE(n.length, 0);
    n.copy(body, 4);
    const r = await this.#request(98, 0, body);
    return r[8] ? { major: r[9], firstEvent: r[10] } : null;
  }

  // Reports every change of the window's contents: `onChange(time)` with the moment its
  // notice arrived. The first notice comes at once when anything is drawn; each later one
  // needs `rearm()` (the damage is reported only when it goes from empty to non-empty).
  async watchDamage(window, onChange) {
    if (!this.damage) {
      const ext = await this.extension('DAMAGE');
      if (!ext) throw new Error('the X server has no DAMAGE extension');
      await this.#request(ext.major, 0, X11.#u32(1, 1)); // QueryVersion, required before use
      this.damage = ext;
      this.onEvent = (packet, time) => {
        if ((packet[0] & 0x7f) !== this.damage.firstEvent) return;
        this.damageHandlers.get(packet.readUInt32LE(8))?.(time);
      };
      this.damageHandlers = new Map();
    }
    const id = this.idBase | (++this.nextId & this.idMask);
    this.damageHandlers.set(id, onChange);
    const body = Buffer.alloc(12);
    body.writeUInt32LE(id, 0);
    body.writeUInt32LE(window, 4);
    body.writeUInt8(3, 8); // ReportNonEmpty
    this.#send(this.damage.major, 1, body);
    return {
      rearm: () => this.#send(this.damage.major, 3, X11.#u32(id, 0, 0)), // Subtract everything
      stop: () => {
        this.damageHandlers.delete(id);
        this.#send(this.damage.major, 2, X11.#u32(id));
      },
    };
  }

  static #u32(...values) {
    const b = Buffer.alloc(4 * values.length);
    values.forEach((v, i) => b.writeUInt32LE(v >>> 0, 4 * i));
    return b;
  }

  async children(window = this.root) {
    const r = await this.#request(15, 0, X11.#u32(window));
    const n = r.readUInt16LE(16);
    return Array.from({ length: n }, (_, i) => r.readUInt32LE(32 + 4 * i));
  }

  // [instance, class], or null when the window has no WM_CLASS.
  async wmClass(window) {
    const r = await this.#request(20, 0, X11.#u32(window, WM_CLASS, STRING, 0, 64));
    const len = r.readUInt32LE(16);
    if (!len) return null;
    return r.subarray(32, 32 + len).toString('latin1').split('\0').slice(0, 2);
  }

  async viewable(window) {
    const r = await this.#request(3, 0, X11.#u32(window));
    return r[26] === 2;
  }

  async geometry(window) {
    const r = await this.#request(14, 0, X11.#u32(window));
    return { depth: r[1], width: r.readUInt16LE(16), height: r.readUInt16LE(18) };
  }

  // The window's pixels as ZPixmap rows (32 bits a pixel on a 24-bit display).
  async image(window, width, height) {
    const body = Buffer.alloc(16);
    body.writeUInt32LE(window, 0);
    body.writeInt16LE(0, 4);
    body.writeInt16LE(0, 6);
    body.writeUInt16LE(width, 8);
    body.writeUInt16LE(height, 10);
    body.writeUInt32LE(0xffffffff, 12);
    const r = await this.#request(73, 2, body);
    return { depth: r[1], data: r.subarray(32) };
  }

  close() {
    this.sock.destroy();
  }
}

// Whether any pixel differs from the first one (colour bits only).
export function hasContent({ data }) {
  if (data.byteOffset % 4) data = Buffer.from(data);
  const px = new Uint32Array(data.buffer, data.byteOffset, data.length >>> 2);
  const first = px[0] & 0xffffff;
  for (let i = 1; i < px.length; i++) if ((px[i] & 0xffffff) !== first) return true;
  return false;
}
