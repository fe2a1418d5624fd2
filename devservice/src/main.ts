import { modules } from './routes/index.ts';
import { setSeeding } from './seed.ts';
import { createService } from './service.ts';

function usage(message: string): never {
  process.stderr.write(`devservice: ${message}\nusage: devservice [--port N] [--seed]   (N from 0 to 65535; 0 picks a free port; --seed fills each user's demo data)\n`);
  process.exit(2);
}

function parseArgs(argv: string[]): { port: number; seed: boolean } {
  let port = 4000;
  let seed = false;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i]!;
    let value: string | undefined;
    if (arg === '--seed') {
      seed = true;
      continue;
    }
    if (arg === '--port') value = argv[++i];
    else if (arg.startsWith('--port=')) value = arg.slice('--port='.length);
    else usage(`unknown argument ${JSON.stringify(arg)}`);
    if (value === undefined || !/^\d{1,5}$/.test(value) || Number(value) > 65535) {
      usage(`--port needs a number from 0 to 65535`);
    }
    port = Number(value);
  }
  return { port, seed };
}

const { port, seed } = parseArgs(process.argv.slice(2));
const service = createService(modules);
setSeeding(service.state, seed);

let stopping = false;
function stop() {
  if (stopping) return;
  stopping = true;
  service.close().then(() => process.exit(0));
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);

service.listen(port).then(
  (actual) => {
    // The one line on stdout: tests read the port from it.
    process.stdout.write(`${JSON.stringify({ listening: true, port: actual })}\n`);
  },
  (err: NodeJS.ErrnoException) => {
    process.stderr.write(`devservice: cannot listen on 127.0.0.1:${port}: ${err.code ?? err.message}\n`);
    process.exit(1);
  },
);
