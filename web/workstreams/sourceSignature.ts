import type { SourceInventory } from './types';

// What the Workstream page compares to learn that taking in sources has
// finished: whether the service is still updating, and each source's id and
// status. Sorted by id, so a service that lists the same sources in another
// order does not look like a change.
export function sourceInventorySignature(inventory: SourceInventory | undefined | null): string | null {
  if (!inventory) return null;
  const sources = [...(inventory.sources ?? [])]
    .map((source) => [source.id, source.status ?? ''] as const)
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  return JSON.stringify([Boolean(inventory.updating), sources]);
}
