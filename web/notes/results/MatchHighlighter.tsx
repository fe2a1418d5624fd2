import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { validRanges } from './text';
import type { SearchMatch } from './types';

export const MATCH_HIGHLIGHT_NAME = 'quorvi-note-match';

interface HighlightRegistry {
  set(name: string, highlight: unknown): void;
  delete(name: string): void;
}

function registry(): { highlights: HighlightRegistry; Highlight: new (...ranges: Range[]) => unknown } | null {
  const css = (globalThis as { CSS?: { highlights?: HighlightRegistry } }).CSS;
  const Highlight = (globalThis as { Highlight?: new (...ranges: Range[]) => unknown }).Highlight;
  return css?.highlights && typeof Highlight === 'function' ? { highlights: css.highlights, Highlight } : null;
}

function isSkipped(element: Element | null, root: Element): boolean {
  for (let at = element; at && at !== root.parentElement; at = at.parentElement) {
    if (at.tagName === 'BUTTON') return true;
    if (at.getAttribute('aria-hidden') === 'true') return true;
    if ((at as HTMLElement).hidden) return true;
    if (at === root) break;
  }
  return false;
}

/** The visible text nodes of `root`, with where each starts in their joined text. */
function visibleText(root: Element): { nodes: { node: Text; start: number }[]; text: string } {
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes: { node: Text; start: number }[] = [];
  let text = '';
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    if (isSkipped(node.parentElement, root)) continue;
    nodes.push({ node, start: text.length });
    text += node.data;
  }
  return { nodes, text };
}

function locate(nodes: { node: Text; start: number }[], offset: number, atEnd: boolean): { node: Text; offset: number } | null {
  for (const entry of nodes) {
    const end = entry.start + entry.node.data.length;
    if (offset > entry.start && offset < end) return { node: entry.node, offset: offset - entry.start };
    if (!atEnd && offset === entry.start && entry.node.data.length > 0) return { node: entry.node, offset: 0 };
    if (atEnd && offset === end && entry.node.data.length > 0) return { node: entry.node, offset: entry.node.data.length };
  }
  return null;
}

/** The document ranges of a match inside `root`: where its text occurs in the visible text. */
export function matchRanges(root: Element, match: SearchMatch): Range[] {
  if (!match.text) return [];
  const { nodes, text } = visibleText(root);
  const at = text.indexOf(match.text);
  if (at < 0) return [];
  const ranges: Range[] = [];
  for (const range of validRanges(match)) {
    const start = locate(nodes, at + range.start, false);
    const end = locate(nodes, at + range.end, true);
    if (!start || !end) continue;
    const r = root.ownerDocument.createRange();
    r.setStart(start.node, start.offset);
    r.setEnd(end.node, end.offset);
    ranges.push(r);
  }
  return ranges;
}

export interface MatchHighlighterProps {
  /** The tab shown; a change scrolls to the match again. */
  tab: string;
  match?: SearchMatch | null;
  children: ReactNode;
  className?: string;
}

/**
 * Highlights a library search hit in the content it wraps and brings it into view once per match
 * and tab. Marks drawn by the renderers themselves are scrolled to first.
 */
export function MatchHighlighter({ tab, match, children, className }: MatchHighlighterProps) {
  const root = useRef<HTMLDivElement>(null);
  const scrolled = useRef<string | null>(null);
  const key = match ? `${tab}\u0000${match.fingerprint}\u0000${match.text}` : null;

  // Leaving a match or a tab removes its highlight before the next one is registered.
  useLayoutEffect(() => () => registry()?.highlights.delete(MATCH_HIGHLIGHT_NAME), [key]);

  // Re-registered after every render, since the content below may have changed.
  useLayoutEffect(() => {
    const element = root.current;
    if (!element || !match || !match.text) return;
    const ranges = matchRanges(element, match);
    const api = registry();
    if (api) {
      if (ranges.length > 0) api.highlights.set(MATCH_HIGHLIGHT_NAME, new api.Highlight(...ranges));
      else api.highlights.delete(MATCH_HIGHLIGHT_NAME);
    }
    if (scrolled.current === key) return;
    const mark = element.querySelector('mark[data-note-match]');
    const target = mark ?? ranges[0]?.startContainer.parentElement ?? null;
    if (!target) return;
    const frame = requestAnimationFrame(() => {
      scrolled.current = key;
      target.scrollIntoView({ block: 'center', behavior: 'instant' });
    });
    return () => cancelAnimationFrame(frame);
  });

  return (
    <div ref={root} className={className}>
      {children}
    </div>
  );
}
