import { describe, expect, it } from 'vitest';
import { ApiRequestError } from '../../api';
import {
  allowanceHeading,
  allowancePosition,
  allowanceText,
  currentFigure,
  figureFromLimitError,
  limitReached,
} from './figure';
import { dragTargetIndex, edgeScroll, notOrdering, orderingReducer, type OrderingState } from './ordering';

const drag = (id: string) => ({ type: 'dragStart' as const, drag: { id, pointerY: 0, grabOffset: 10, left: 0, width: 300, height: 40 } });

describe('ordering', () => {
  const entered = orderingReducer(notOrdering, { type: 'enter', ids: ['a', 'b', 'c', 'd'] });

  it('Escape during a drag restores the order from before that drag, not from before ordering began', () => {
    let state: OrderingState = orderingReducer(entered, { type: 'step', id: 'd', by: -1 });
    expect(state.order).toEqual(['a', 'b', 'd', 'c']);
    state = orderingReducer(state, drag('a'));
    state = orderingReducer(state, { type: 'dragMove', pointerY: 90, target: 2 });
    state = orderingReducer(state, { type: 'dragMove', pointerY: 130, target: 3 });
    expect(state.order).toEqual(['b', 'd', 'c', 'a']);
    state = orderingReducer(state, { type: 'dragCancel' });
    expect(state).toEqual({ order: ['a', 'b', 'd', 'c'], drag: null });
  });

  it('a released drag keeps the new order, still to be saved', () => {
    let state = orderingReducer(entered, drag('c'));
    state = orderingReducer(state, { type: 'dragMove', pointerY: 5, target: 0 });
    state = orderingReducer(state, { type: 'dragEnd' });
    expect(state).toEqual({ order: ['c', 'a', 'b', 'd'], drag: null });
  });

  it('arrows stop at the ends; leaving drops the edited order', () => {
    expect(orderingReducer(entered, { type: 'step', id: 'a', by: -1 }).order).toEqual(['a', 'b', 'c', 'd']);
    expect(orderingReducer(entered, { type: 'step', id: 'd', by: 1 }).order).toEqual(['a', 'b', 'c', 'd']);
    expect(orderingReducer(entered, { type: 'leave' })).toEqual(notOrdering);
  });

  it('places the dragged row by the centres of the other rows', () => {
    // Rows of 40 px at 0, 50, 100: centres 20, 70, 120 for the other rows.
    expect(dragTargetIndex([20, 70, 120], 15, 10, 40)).toBe(1);
    expect(dragTargetIndex([20, 70, 120], 200, 10, 40)).toBe(3);
    expect(dragTargetIndex([20, 70, 120], -50, 10, 40)).toBe(0);
  });

  it.each([
    [0, 800, -18],
    [100, 800, -11],
    [400, 800, 0],
    [780, 800, 11],
    [800, 800, 16],
  ])('scrolls near the edges: pointer %i in a window of %i → %d', (y, height, by) => {
    expect(edgeScroll(y, height)).toBe(by);
  });
});

describe('folder allowance', () => {
  it('is reached at used ≥ limit, never when unlimited; the text names the limit', () => {
    const full = { used: 3, limit: 3, remaining: 0 };
    expect(limitReached(full)).toBe(true);
    expect(limitReached({ used: 30, limit: null, remaining: 0 })).toBe(false);
    expect(limitReached(null)).toBe(false);
    expect(allowanceHeading(full)).toBe('Folder limit reached');
    expect(allowanceText(full)).toContain('3 folders');
    expect(allowanceText({ used: 1, limit: null, remaining: 0 })).toBe('Unlimited folders on your plan.');
    expect(allowanceText(null)).toBe(
      'Folder allowance is temporarily unavailable. Your existing folders are still available.',
    );
  });

  it('learns the figure only from a folder-limit answer with numbers', () => {
    const refusal = (details: unknown) => new ApiRequestError('Limit', 402, 'PLAN_LIMIT_REACHED', details);
    expect(figureFromLimitError(refusal({ resource: 'folders', used: 5, limit: 5 }))).toEqual({ used: 5, limit: 5, remaining: 0 });
    expect(figureFromLimitError(refusal({ resource: 'notes', used: 5, limit: 5 }))).toBeNull();
    expect(figureFromLimitError(refusal({ resource: 'folders', used: '5', limit: 5 }))).toBeNull();
    expect(figureFromLimitError(new Error('x'))).toBeNull();
  });

  it('keeps a remembered figure only for the same user and billing reply', () => {
    const billing = { used: 1, limit: 10, remaining: 9 };
    const remembered = { figure: { used: 10, limit: 10, remaining: 0 }, userId: 'u1', billingUpdatedAt: 100 };
    expect(currentFigure(billing, remembered, 'u1', 100)).toBe(remembered.figure);
    expect(currentFigure(billing, remembered, 'u1', 200)).toBe(billing);
    expect(currentFigure(billing, remembered, 'u2', 100)).toBe(billing);
  });

  it('sits under its anchor, kept inside the window', () => {
    expect(allowancePosition(null, 1000, 800)).toEqual({ top: 12, left: 12 });
    expect(allowancePosition({ bottom: 100, left: 900 }, 1000, 800)).toEqual({ top: 100, left: 668 });
    expect(allowancePosition({ bottom: 700, left: 2 }, 1000, 800)).toEqual({ top: 560, left: 12 });
  });
});
