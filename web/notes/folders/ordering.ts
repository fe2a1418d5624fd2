// The "Manage folders" ordering mode as a reducer, so its rules (above all:
// a cancelled drag puts back the order from before that drag) are plain data.

export interface DragState {
  id: string;
  pointerY: number;
  grabOffset: number;
  left: number;
  width: number;
  height: number;
  /** The order when this drag began. */
  before: string[];
}

export interface OrderingState {
  /** null: not ordering. */
  order: string[] | null;
  drag: DragState | null;
}

export type OrderingAction =
  | { type: 'enter'; ids: string[] }
  | { type: 'leave' }
  | { type: 'step'; id: string; by: -1 | 1 }
  | { type: 'dragStart'; drag: Omit<DragState, 'before'> }
  | { type: 'dragMove'; pointerY: number; target: number }
  | { type: 'dragTarget'; target: number }
  | { type: 'dragEnd' }
  | { type: 'dragCancel' };

export const notOrdering: OrderingState = { order: null, drag: null };

function moveTo(order: string[], id: string, index: number): string[] {
  const from = order.indexOf(id);
  if (from < 0) return order;
  const target = Math.max(0, Math.min(order.length - 1, index));
  if (target === from) return order;
  const next = order.filter((other) => other !== id);
  next.splice(target, 0, id);
  return next;
}

export function orderingReducer(state: OrderingState, action: OrderingAction): OrderingState {
  switch (action.type) {
    case 'enter':
      return { order: [...action.ids], drag: null };
    case 'leave':
      return notOrdering;
    case 'step': {
      if (!state.order || state.drag) return state;
      const from = state.order.indexOf(action.id);
      if (from < 0) return state;
      return { ...state, order: moveTo(state.order, action.id, from + action.by) };
    }
    case 'dragStart':
      if (!state.order || !state.order.includes(action.drag.id)) return state;
      return { ...state, drag: { ...action.drag, before: state.order } };
    case 'dragMove':
      if (!state.order || !state.drag) return state;
      return {
        order: moveTo(state.order, state.drag.id, action.target),
        drag: { ...state.drag, pointerY: action.pointerY },
      };
    case 'dragTarget':
      if (!state.order || !state.drag) return state;
      return { ...state, order: moveTo(state.order, state.drag.id, action.target) };
    case 'dragEnd':
      return state.drag ? { ...state, drag: null } : state;
    case 'dragCancel':
      return state.drag ? { order: state.drag.before, drag: null } : state;
  }
}

/**
 * Where the dragged row belongs: the number of other rows whose vertical
 * centre lies above the dragged row's own centre.
 */
export function dragTargetIndex(otherCentres: readonly number[], pointerY: number, grabOffset: number, height: number): number {
  const point = pointerY - grabOffset + height / 2;
  return otherCentres.filter((centre) => centre < point).length;
}

/** Pixels to scroll this frame for a pointer near the window's edges (negative: up). */
export function edgeScroll(pointerY: number, windowHeight: number): number {
  if (pointerY < 144) return -Math.min(18, (144 - pointerY) / 4);
  if (pointerY > windowHeight - 64) return Math.min(18, (pointerY - (windowHeight - 64)) / 4);
  return 0;
}
