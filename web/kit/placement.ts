// Where the select list and the actions menu open. Pure arithmetic on
// measured rectangles, so the rules can be checked without a layout engine.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Placement {
  left: number;
  width: number;
  /** Set when the list opens below its trigger. */
  top?: number;
  /** Set when it opens above: the distance of its lower edge from the container's bottom. */
  bottom?: number;
}

const GAP = 4;

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), high);
}

export const SELECT_OPTION_HEIGHT = 44;
export const SELECT_MAX_HEIGHT = 288;

/** `trigger` in viewport coordinates; `container` is the dialog's padding box, or the viewport. */
export function selectPlacement(
  trigger: Box,
  container: Box,
  inDialog: boolean,
  optionCount: number,
): Placement {
  const margin = inDialog ? 4 : 12;
  const width = Math.min(Math.max(trigger.width, 240), container.width - 2 * margin);
  const expectedHeight = Math.min(SELECT_MAX_HEIGHT, SELECT_OPTION_HEIGHT * optionCount + 8);
  const relativeLeft = trigger.left - container.left;
  const left = Math.max(margin, Math.min(relativeLeft, container.width - margin - width));
  const triggerTop = trigger.top - container.top;
  const triggerBottom = triggerTop + trigger.height;
  const spaceBelow = container.height - triggerBottom;
  if (spaceBelow >= expectedHeight + margin) return { left, width, top: triggerBottom + GAP };
  return { left, width, bottom: container.height - triggerTop + GAP };
}

export const MENU_ITEM_HEIGHT = 44;

/** `trigger` and the window in viewport coordinates; the menu is fixed to the viewport. */
export function menuPlacement(
  trigger: Box,
  windowWidth: number,
  windowHeight: number,
  actionCount: number,
  compact: boolean,
): Placement {
  const edge = 12;
  const width = Math.min(compact ? 184 : 232, windowWidth - 24);
  const expectedHeight = MENU_ITEM_HEIGHT * actionCount + 24;
  const triggerRight = trigger.left + trigger.width;
  const left = clamp(triggerRight - width, edge, windowWidth - edge - width);
  const triggerBottom = trigger.top + trigger.height;
  if (windowHeight - triggerBottom > expectedHeight) return { left, width, top: triggerBottom + GAP };
  return { left, width, bottom: Math.max(windowHeight - trigger.top + GAP, edge) };
}
