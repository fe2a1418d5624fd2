// In-memory state of one service instance. Every area keeps its data in a store declared with
// `defineStore`; `reset` drops all of them at once, so a test control can start from nothing
// without each area having to register its own reset.

export interface StoreKey<T> {
  readonly name: string;
  readonly init: () => T;
}

export function defineStore<T>(name: string, init: () => T): StoreKey<T> {
  return { name, init };
}

export class ServiceState {
  private readonly stores = new Map<StoreKey<unknown>, unknown>();

  get<T>(key: StoreKey<T>): T {
    if (!this.stores.has(key)) this.stores.set(key, key.init());
    return this.stores.get(key) as T;
  }

  reset(): void {
    this.stores.clear();
  }
}
