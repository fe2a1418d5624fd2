// Stands in for "rehype-katex" in the app build (see vite.config.ts): the plugin is
// evaluated when a processor first uses it.
import { rehypeKatex as load } from './load.cjs';

export default function rehypeKatex(this: unknown, options?: unknown): unknown {
  return (load().default as unknown as (this: unknown, options?: unknown) => unknown).call(this, options);
}
