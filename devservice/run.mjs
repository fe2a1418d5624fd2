// Starts the development service: `node devservice/run.mjs --port 4000`.
// tsx compiles the TypeScript sources on load; nothing is built ahead of time.
import { register } from 'tsx/esm/api';

register();
await import('./src/main.ts');
