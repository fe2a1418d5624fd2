function twoDigits(value: number): string {
  return String(value).padStart(2, '0');
}

/** A media position or length in seconds: m:ss, or h:mm:ss from one hour. */
export function formatDuration(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '0:00';
  const total = Math.floor(seconds);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const rest = total % 60;
  return hours > 0 ? `${hours}:${twoDigits(minutes)}:${twoDigits(rest)}` : `${minutes}:${twoDigits(rest)}`;
}

/** The recording timer: mm:ss with the minutes unbounded (two hours read 120:00). */
export function formatElapsed(milliseconds: number): string {
  const ms = Number.isFinite(milliseconds) && milliseconds > 0 ? milliseconds : 0;
  const seconds = Math.floor(ms / 1000);
  return `${twoDigits(Math.floor(seconds / 60))}:${twoDigits(seconds % 60)}`;
}

export const METER_SEGMENTS = 8;

/** How many of the meter's segments a level (0 to 1) lights; any sound lights at least one. */
export function litSegments(level: number | null): number {
  if (level === null || !Number.isFinite(level) || level <= 0) return 0;
  return Math.min(METER_SEGMENTS, Math.ceil(level * METER_SEGMENTS));
}

/** Vertical scale of the stop button's bars, from the louder of the two sources. */
export function stopBarsScale(microphone: number | null, system: number | null): number {
  const level = (value: number | null) => (value !== null && Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0);
  return 0.77 + 0.23 * Math.max(level(microphone), level(system));
}

export const STOP_BAR_PERIOD_MS = 1100;

/**
 * Vertical scale (0.55 to 1 and back, eased) of one stop-button bar at `nowMs`
 * for a pulse that starts `delayMs` late. The page draws it whenever a
 * snapshot arrives, ten times a second, instead of animating it at the
 * display's rate for as long as the recording runs.
 */
export function stopBarPulse(nowMs: number, delayMs: number): number {
  const phase = ((((nowMs - delayMs) % STOP_BAR_PERIOD_MS) + STOP_BAR_PERIOD_MS) % STOP_BAR_PERIOD_MS) / STOP_BAR_PERIOD_MS;
  return 0.55 + 0.45 * ((1 - Math.cos(2 * Math.PI * phase)) / 2);
}
