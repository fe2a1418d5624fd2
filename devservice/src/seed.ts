import { defineStore, type ServiceState } from './state.ts';

// Demo data for `make run`. Each area registers a seeder that fills one user's data the first
// time that user is seen; seeders run in ascending `order` (Notes before the Workstreams that
// group them). Seeding is off unless the service was started with --seed or a test turned it on
// with POST /__test/seed {"enabled": true}, so tests start from nothing.

export type UserSeeder = (state: ServiceState, userId: string) => void;

interface Seeder {
  readonly name: string;
  readonly order: number;
  readonly seed: UserSeeder;
}

const seeders: Seeder[] = [];

export function registerSeeder(name: string, order: number, seed: UserSeeder): void {
  if (seeders.some((s) => s.name === name)) return;
  seeders.push({ name, order, seed });
  seeders.sort((a, b) => a.order - b.order || a.name.localeCompare(b.name));
}

const seedState = defineStore('seed', () => ({ enabled: false, seeded: new Set<string>() }));

export function setSeeding(state: ServiceState, enabled: boolean): void {
  state.get(seedState).enabled = enabled;
}

export function seedingEnabled(state: ServiceState): boolean {
  return state.get(seedState).enabled;
}

/** Fills the user's demo data once, when seeding is on. Called for every authenticated request. */
export function ensureSeeded(state: ServiceState, userId: string): void {
  const s = state.get(seedState);
  if (!s.enabled || s.seeded.has(userId)) return;
  s.seeded.add(userId);
  for (const seeder of seeders) {
    try {
      seeder.seed(state, userId);
    } catch (err) {
      console.error(`devservice: seeding ${seeder.name} failed:`, err instanceof Error ? err.message : err);
    }
  }
}
