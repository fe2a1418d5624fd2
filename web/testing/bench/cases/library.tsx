import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { useState } from 'react';
import { setApiFetch } from '../../../api';
import { QuorviAuthProvider } from '../../../auth';
import { NotesPage } from '../../../notes/library';
import type { Folder, LibraryNote } from '../../../notes/types';
import { defineCases } from '../registry';
import { UNNAMED_BENCH_SESSION } from '../session';

// A library of 5,000 Notes over two years, answered by an in-page service at once, so the
// figures are the library's own work.
const TOPICS = ['Weekly product sync', 'Design review', 'Budget planning', 'Lecture on entropy', 'Customer call', 'Reading notes'];
const MODES = ['meeting', 'study', 'general'] as const;
const NOW = Date.now();
const folders: Folder[] = Array.from({ length: 40 }, (_, i) => ({ id: `fld_${i}`, name: `Folder ${i}`, noteCount: 125, position: null }));
const notes: LibraryNote[] = Array.from({ length: 5000 }, (_, i) => {
  const created = new Date(NOW - i * 3.5 * 3_600_000).toISOString();
  return {
    job: {
      id: `job_${String(i).padStart(5, '0')}`,
      mode: MODES[i % 3]!,
      status: 'completed',
      inputType: i % 4 === 3 ? 'document' : 'audio',
      title: `${TOPICS[i % TOPICS.length]} ${i}`,
      createdAt: created,
      updatedAt: created,
      errorMessage: null,
    },
    pinnedAt: i % 997 === 5 ? created : null,
    archivedAt: null,
    workstreamCount: i % 7 === 0 ? 2 : 0,
    folder: i % 3 === 0 ? { id: folders[i % 40]!.id, name: folders[i % 40]!.name } : null,
  };
});

function answerLibrary(url: URL) {
  const q = (url.searchParams.get('q') ?? '').toLowerCase();
  const offset = Number(url.searchParams.get('offset') ?? 0);
  const limit = Number(url.searchParams.get('limit') ?? 50);
  const hits = q
    ? notes
        .filter((n) => n.job.title!.toLowerCase().includes(q))
        .map((n) => {
          const text = n.job.title!;
          const start = text.toLowerCase().indexOf(q);
          return { ...n, match: { section: 'title', excerpt: text, text, ranges: [{ start, end: start + q.length }], fingerprint: n.job.id } };
        })
    : notes;
  return {
    notes: hits.slice(offset, offset + limit),
    folders,
    counts: { all: notes.length, unfiled: 3333, archived: 0 },
    total: hits.length,
    nextOffset: offset + limit < hits.length ? offset + limit : null,
  };
}

function installLibraryService() {
  setApiFetch(async (input) => {
    const url = new URL(String(input));
    if (url.pathname === '/notes/library') return Response.json(answerLibrary(url));
    if (url.pathname === '/billing/me') return Response.json({ billing: { usage: { folders: { used: 40, limit: null, remaining: 0 } } } });
    if (url.pathname === '/jobs') return Response.json({ jobs: [] });
    return Response.json({ error: { code: 'NOT_FOUND', message: 'Not here.' } }, { status: 404 });
  });
}

function BenchLibrary() {
  const [client] = useState(() => new QueryClient({ defaultOptions: { queries: { retry: false } } }));
  const [collection, setCollection] = useState('all');
  return (
    <QueryClientProvider client={client}>
      <QuorviAuthProvider value={UNNAMED_BENCH_SESSION}>
        <NotesPage collection={collection} onCollectionChange={setCollection} />
      </QuorviAuthProvider>
    </QueryClientProvider>
  );
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

async function until(check: () => boolean): Promise<void> {
  while (!check()) await frame();
}

const cardsShown = (host: HTMLElement) => host.querySelectorAll('article').length >= 50;

export const cases = defineCases(
  {
    name: 'library-5000-first-page',
    description: '5,000 Notes: first page of 50 cards in date groups, 40 folders',
    goalMs: 200,
    render: () => {
      installLibraryService();
      return <BenchLibrary />;
    },
    ready: (host) => until(() => cardsShown(host)),
  },
  {
    name: 'library-5000-search-keystroke',
    description: '5,000 Notes: first page, then one keystroke through the 250 ms pause to 50 marked results',
    goalMs: 550,
    render: () => {
      installLibraryService();
      return <BenchLibrary />;
    },
    ready: async (host) => {
      await until(() => cardsShown(host));
      const input = host.querySelector<HTMLInputElement>('input[aria-label="Search notes"]')!;
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setValue.call(input, 'e');
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await until(() => host.querySelector('section[aria-label="Results"]') !== null && host.querySelectorAll('mark').length >= 50);
    },
  },
);
