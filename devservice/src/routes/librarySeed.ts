import { randomBytes } from 'node:crypto';
import type { ServiceState } from '../state.ts';
import { addFolder, placeNote, shareNoteWith } from './library.ts';
import { jobStore, newJobId, type Job, type NoteMode } from './uploads.ts';

// A lived-in library for `make run`: 200 finished Notes of every mode and input over the last two
// years, a few folders, pinned and archived Notes, and Notes a colleague shared. Deterministic per
// user, so screenshots and demos look the same every run.

export const SEED_NOTE_COUNT = 200;
const SPAN_DAYS = 730;
export const SEED_COLLEAGUE = 'user_seed_colleague';

// What each Note says comes from the results fixture of its mode, so a search hit is found again
// on the Note page; the topics only give the library its variety of titles and folders.
interface Topic {
  mode: NoteMode;
  title: string;
  folder?: string;
}

const TOPICS: Topic[] = [
  {
    mode: 'meeting',
    title: 'Weekly product sync',
    folder: 'Product',
  },
  {
    mode: 'meeting',
    title: 'Design review: search results',
    folder: 'Product',
  },
  {
    mode: 'meeting',
    title: 'Hiring panel debrief',
    folder: 'Hiring',
  },
  {
    mode: 'meeting',
    title: 'Quarterly planning with finance',
  },
  {
    mode: 'meeting',
    title: 'Customer call: Northwind logistics',
    folder: 'Customers',
  },
  {
    mode: 'study',
    title: 'Lecture: thermodynamics and entropy',
    folder: 'Lectures',
  },
  {
    mode: 'study',
    title: 'Seminar: organic reaction mechanisms',
    folder: 'Lectures',
  },
  {
    mode: 'study',
    title: 'Reading group: the history of cartography',
  },
  {
    mode: 'general',
    title: 'Podcast notes: remote work rituals',
    folder: 'Research',
  },
  {
    mode: 'general',
    title: 'Kitchen renovation ideas',
    folder: 'Personal',
  },
  {
    mode: 'general',
    title: 'Book notes: the design of everyday things',
    folder: 'Research',
  },
  {
    mode: 'meeting',
    title: 'Incident review: upload outage',
    folder: 'Product',
  },
];

const INPUTS: Job['inputType'][] = ['audio', 'audio', 'text', 'document'];
const SHARED_TITLES = [
  'Team offsite agenda',
  'Partner onboarding walkthrough',
  'Research interview: clinic managers',
  'Lecture: linear algebra refresher',
  'Roadmap review, second half',
  'Vendor security questionnaire',
  'Brainstorm: community events',
  'Workshop: writing better briefs',
];

// mulberry32: the same sequence for the same user every run.
function generator(seedText: string): () => number {
  let state = 0;
  for (const ch of seedText) state = (Math.imul(state, 31) + ch.charCodeAt(0)) >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function addJob(state: ServiceState, owner: string, job: Omit<Job, 'id'>): Job {
  const stored = { job: { id: newJobId(), ...job }, owner, audio: null };
  state.get(jobStore).jobs.set(stored.job.id, stored);
  return stored.job;
}

export function seedLibrary(state: ServiceState, userId: string): void {
  if (userId === SEED_COLLEAGUE) return;
  const random = generator(userId);
  const now = Date.now();
  const folderIds = new Map<string, string>();
  for (const name of ['Customers', 'Hiring', 'Lectures', 'Personal', 'Product', 'Research']) {
    folderIds.set(name, addFolder(state, userId, 'own', name).id);
  }

  const jobs: Job[] = [];
  for (let i = 0; i < SEED_NOTE_COUNT; i += 1) {
    const topic = TOPICS[i % TOPICS.length]!;
    // Denser in recent weeks, thinning out towards two years back.
    const days = i === 0 ? 0 : SPAN_DAYS * (i / SEED_NOTE_COUNT) ** 1.4;
    const created = new Date(now - days * 86_400_000 - Math.floor(random() * 5 * 3_600_000));
    const updated = new Date(created.getTime() + 90_000 + Math.floor(random() * 600_000));
    const round = Math.floor(i / TOPICS.length);
    const job = addJob(
      state,
      userId,
      {
        mode: topic.mode,
        status: 'completed',
        inputType: INPUTS[(i + round) % INPUTS.length]!,
        // A few Notes never got a title, as happens with quick uploads.
        title: i % 23 === 7 ? null : round === 0 ? topic.title : `${topic.title} (${round + 1})`,
        createdAt: created.toISOString(),
        updatedAt: (updated.getTime() > now ? created : updated).toISOString(),
        errorMessage: null,
      }
    );
    jobs.push(job);
    const folderId = topic.folder && round % 3 !== 2 ? folderIds.get(topic.folder)! : null;
    if (folderId) placeNote(state, userId, 'own', job.id, { folderId });
  }
  // Pinned: a few recent and one old favourite; archived: a run of old Notes and one pinned one.
  for (const [index, hoursAgo] of [[3, 1], [11, 2], [57, 3], [140, 4]] as const) {
    placeNote(state, userId, 'own', jobs[index]!.id, { pinnedAt: new Date(now - hoursAgo * 3_600_000).toISOString() });
  }
  for (const index of [150, 155, 160, 165, 170, 175, 180, 185, 190, 195, 199, 140]) {
    placeNote(state, userId, 'own', jobs[index]!.id, { archivedAt: new Date(now - 86_400_000 * 20).toISOString() });
  }

  // Shared with the user: a colleague's Notes, each under its own share token.
  const sharedFolder = addFolder(state, userId, 'shared', 'From the team').id;
  SHARED_TITLES.forEach((title, i) => {
    const topic = TOPICS[(i * 5) % TOPICS.length]!;
    const created = new Date(now - (1 + i * 9) * 86_400_000);
    const job = addJob(
      state,
      SEED_COLLEAGUE,
      {
        mode: topic.mode,
        status: 'completed',
        inputType: i % 3 === 0 ? 'document' : 'audio',
        title,
        createdAt: created.toISOString(),
        updatedAt: new Date(created.getTime() + 120_000).toISOString(),
        errorMessage: null,
      }
    );
    shareNoteWith(state, userId, job.id, randomBytes(32).toString('base64url'));
    if (i < 3) placeNote(state, userId, 'shared', job.id, { folderId: sharedFolder });
  });
}
