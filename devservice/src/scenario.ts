import { ServiceError, badRequest, errorForStatus } from './errors.ts';
import { isPlainObject } from './http.ts';
import { defineStore, type ServiceState } from './state.ts';

// Switches set by tests through POST /__test/scenario. Two of them are read by the request
// pipeline for every non-test route; the rest is free for the areas to read with `scenarioValue`.
//   fail:    { "<METHOD> <path or route pattern>": status | { status, code?, message?, details? } }
//   delayMs: { "<METHOD> <path or route pattern>": milliseconds }
export type Scenario = Record<string, unknown>;

export const MAX_DELAY_MS = 60_000;

const scenarioStore = defineStore<{ current: Scenario }>('scenario', () => ({ current: {} }));

export function scenario(state: ServiceState): Scenario {
  return state.get(scenarioStore).current;
}

export function scenarioValue(state: ServiceState, name: string): unknown {
  return scenario(state)[name];
}

// Objects merge key by key, at any depth; null removes a key; anything else replaces.
export function mergeInto(target: Record<string, unknown>, patch: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = { ...target };
  for (const [key, value] of Object.entries(patch)) {
    if (value === null) delete out[key];
    else if (isPlainObject(value) && isPlainObject(out[key])) out[key] = mergeInto(out[key], value);
    else if (isPlainObject(value)) out[key] = mergeInto({}, value);
    else out[key] = value;
  }
  return out;
}

// Checks the patch against what is already set, then stores the result; a bad patch changes nothing.
export function applyScenario(state: ServiceState, patch: Record<string, unknown>): Scenario {
  const next = mergeInto(scenario(state), patch);
  validate(next);
  state.get(scenarioStore).current = next;
  return next;
}

function validate(next: Scenario): void {
  if (next.fail !== undefined) {
    if (!isPlainObject(next.fail)) throw badRequest('fail must be an object of route keys.', { field: 'fail' });
    for (const [key, value] of Object.entries(next.fail)) {
      checkKey('fail', key);
      if (!validFault(value)) {
        throw badRequest(`fail["${key}"] must be a status from 400 to 599 or an object with such a status.`, {
          field: `fail.${key}`,
        });
      }
    }
  }
  if (next.delayMs !== undefined) {
    if (!isPlainObject(next.delayMs)) throw badRequest('delayMs must be an object of route keys.', { field: 'delayMs' });
    for (const [key, value] of Object.entries(next.delayMs)) {
      checkKey('delayMs', key);
      if (typeof value !== 'number' || !Number.isInteger(value) || value < 0 || value > MAX_DELAY_MS) {
        throw badRequest(`delayMs["${key}"] must be a whole number of milliseconds from 0 to ${MAX_DELAY_MS}.`, {
          field: `delayMs.${key}`,
        });
      }
    }
  }
}

function checkKey(field: string, key: string): void {
  if (!/^[A-Z]+ \/\S*$/.test(key)) {
    throw badRequest(`${field} keys look like "GET /health" (method, space, path).`, { field: `${field}.${key}` });
  }
}

function isErrorStatus(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 400 && value <= 599;
}

function validFault(value: unknown): boolean {
  if (isErrorStatus(value)) return true;
  if (!isPlainObject(value) || !isErrorStatus(value.status)) return false;
  if (value.code !== undefined && typeof value.code !== 'string') return false;
  if (value.message !== undefined && typeof value.message !== 'string') return false;
  return true;
}

// Looks a request up by its concrete path first, then by its route pattern.
function lookup(table: unknown, keys: string[]): unknown {
  if (!isPlainObject(table)) return undefined;
  for (const key of keys) if (table[key] !== undefined) return table[key];
  return undefined;
}

export function delayFor(state: ServiceState, keys: string[]): number {
  const value = lookup(scenario(state).delayMs, keys);
  return typeof value === 'number' ? value : 0;
}

export function faultFor(state: ServiceState, keys: string[]): ServiceError | null {
  const value = lookup(scenario(state).fail, keys);
  if (isErrorStatus(value)) return errorForStatus(value);
  if (isPlainObject(value) && isErrorStatus(value.status)) {
    const base = errorForStatus(value.status);
    return new ServiceError(
      value.status,
      typeof value.code === 'string' ? value.code : base.code,
      typeof value.message === 'string' ? value.message : base.message,
      value.details === undefined ? null : value.details,
    );
  }
  return null;
}
