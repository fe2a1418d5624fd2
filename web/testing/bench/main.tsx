// The rendering bench page. Cases are the files in ./cases, each exporting
// `cases` (see registry.ts). window.__bench lists and times them.
import './bench.css';
import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { MemoryRouter } from 'react-router';
import { AnswerMarkdown, AnswerMessage, type AnswerMarkdownProps, type AnswerMessageProps } from '../../assistant/markdown';
import { buildVisualDocument, InteractiveVisual, type InteractiveContent } from '../../visuals';
import type { BenchCase } from './registry';

const modules = import.meta.glob<{ cases: BenchCase[] }>('./cases/*.tsx', { eager: true });
const CASES = new Map<string, BenchCase>();
for (const [file, module] of Object.entries(modules)) {
  for (const entry of module.cases ?? []) {
    if (CASES.has(entry.name)) throw new Error(`Bench case "${entry.name}" in ${file} is defined twice.`);
    CASES.set(entry.name, entry);
  }
}

function Frame({ children }: { children: ReactNode }) {
  return (
    <MemoryRouter>
      <div className="mx-auto flex max-w-4xl flex-col gap-4 bg-background p-6">{children}</div>
    </MemoryRouter>
  );
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

async function timeOnce(entry: BenchCase): Promise<number> {
  const host = document.createElement('div');
  document.getElementById('root')!.append(host);
  const root = createRoot(host);
  const started = performance.now();
  flushSync(() => root.render(<Frame>{entry.render()}</Frame>));
  if (entry.ready) await entry.ready(host);
  void host.getBoundingClientRect();
  await nextFrame();
  const elapsed = performance.now() - started;
  root.unmount();
  host.remove();
  return elapsed;
}

declare global {
  interface Window {
    __bench: {
      list(): { name: string; description: string; goalMs?: number }[];
      run(name: string, runs?: number): Promise<{ median: number; min: number; max: number; runs: number }>;
    };
    __benchShow(what: Shown): void;
    __buildVisualDocument: typeof buildVisualDocument;
    __frameMessages: { type?: string; height?: number }[];
  }
}

window.__bench = {
  list: () => [...CASES.values()].map(({ name, description, goalMs }) => ({ name, description, goalMs })),
  async run(name, runs = 7) {
    const entry = CASES.get(name);
    if (!entry) throw new Error(`No bench case "${name}".`);
    await timeOnce(entry); // warm-up: first parse and font loads
    const times: number[] = [];
    for (let i = 0; i < runs; i += 1) times.push(await timeOnce(entry));
    times.sort((a, b) => a - b);
    return { median: times[Math.floor(times.length / 2)], min: times[0], max: times[times.length - 1], runs };
  },
};

const root = createRoot(document.getElementById('root')!);
// What the visual frames post to the page, for the browser tests.
window.__frameMessages = [];
window.addEventListener('message', (event) => {
  if (event.source !== window) window.__frameMessages.push(event.data);
});
window.__buildVisualDocument = buildVisualDocument;
// The browser tests render content of their own into the page.
type Shown =
  | { visual: InteractiveContent; readingControls?: boolean }
  | { answer: AnswerMessageProps }
  | { markdown: AnswerMarkdownProps };
window.__benchShow = (what) =>
  root.render(
    <Frame>
      {'visual' in what ? (
        <InteractiveVisual content={what.visual} readingControls={what.readingControls} />
      ) : 'answer' in what ? (
        <AnswerMessage {...what.answer} />
      ) : (
        <AnswerMarkdown {...what.markdown} />
      )}
    </Frame>,
  );

const chosen = new URLSearchParams(window.location.search).get('case');
if (chosen) {
  const entry = CASES.get(chosen);
  root.render(
    <StrictMode>
      <Frame>{entry ? entry.render() : <p>Unknown case</p>}</Frame>
    </StrictMode>,
  );
}
