import { isApiRequestError } from '../../api';

export interface FolderFigure {
  used: number;
  /** null: unlimited. */
  limit: number | null;
  remaining: number;
}

/** A figure learnt from a refused create, valid only for the billing reply it was learnt against. */
export interface RememberedFigure {
  figure: FolderFigure;
  userId: string | undefined;
  billingUpdatedAt: number;
}

function isCount(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function figureFromBilling(record: unknown): FolderFigure | null {
  const meter = (record as { billing?: { usage?: { folders?: unknown } } } | undefined)?.billing?.usage?.folders;
  if (!meter || typeof meter !== 'object') return null;
  const { used, limit, remaining } = meter as Record<string, unknown>;
  if (!isCount(used) || !(limit === null || isCount(limit))) return null;
  return { used, limit, remaining: isCount(remaining) ? remaining : limit === null ? Infinity : Math.max(0, limit - used) };
}

/** The service's figure in a folder-limit refusal, or null for any other failure. */
export function figureFromLimitError(error: unknown): FolderFigure | null {
  if (!isApiRequestError(error) || error.code !== 'PLAN_LIMIT_REACHED') return null;
  const details = error.details as Record<string, unknown> | null;
  if (!details || details.resource !== 'folders') return null;
  if (!isCount(details.used) || !isCount(details.limit)) return null;
  return { used: details.used, limit: details.limit, remaining: 0 };
}

export function currentFigure(
  billingFigure: FolderFigure | null,
  remembered: RememberedFigure | null,
  userId: string | undefined,
  billingUpdatedAt: number,
): FolderFigure | null {
  if (remembered && remembered.userId === userId && remembered.billingUpdatedAt === billingUpdatedAt) {
    return remembered.figure;
  }
  return billingFigure;
}

export function limitReached(figure: FolderFigure | null): boolean {
  return figure !== null && figure.limit !== null && figure.used >= figure.limit;
}

export function allowanceHeading(figure: FolderFigure | null): string {
  return limitReached(figure) ? 'Folder limit reached' : 'Folder allowance';
}

export function allowanceText(figure: FolderFigure | null): string {
  if (!figure) return 'Folder allowance is temporarily unavailable. Your existing folders are still available.';
  if (figure.limit === null) return 'Unlimited folders on your plan.';
  const { limit, used } = figure;
  return `Your plan includes ${limit} ${limit === 1 ? 'folder' : 'folders'}. You’re using ${used}.`;
}

export const LIMIT_REACHED_HINT = 'Remove a folder to make room. Its Notes stay saved in Unfiled.';

export interface AllowancePosition {
  top: number;
  left: number;
}

export function allowancePosition(
  anchor: { bottom: number; left: number } | null,
  windowWidth: number,
  windowHeight: number,
): AllowancePosition {
  if (!anchor) return { top: 12, left: 12 };
  return {
    top: Math.max(12, Math.min(anchor.bottom, windowHeight - 240)),
    left: Math.max(12, Math.min(anchor.left, windowWidth - 332)),
  };
}
