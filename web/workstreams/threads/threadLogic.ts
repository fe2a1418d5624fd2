import { factTitle, factTypeLabel } from '../review/labels';
import type { MemoryFact, Thread } from '../types';

export const SUMMARY_LIMIT = 3;
export const ANCHOR_LIMIT = 3;
export const READER_ITEM_LIMIT = 12;

export function counted(n: number, word: string): string {
  return `${n} ${n === 1 ? word : `${word}s`}`;
}

export const threadCounts = (thread: Pick<Thread, 'factCount' | 'evidenceCount'>) =>
  `${counted(thread.factCount ?? 0, 'item')} · ${counted(thread.evidenceCount ?? 0, 'source excerpt')}`;

export function itemLine(fact: MemoryFact): { type: string; title: string; sources: string } {
  return { type: factTypeLabel(fact.type), title: factTitle(fact.title), sources: `(${counted(fact.sourceCount ?? 0, 'source')})` };
}

export const summaryThreads = (threads: readonly Thread[]) => threads.filter((t) => t.status === 'active').slice(0, SUMMARY_LIMIT);

export function threadMatches(thread: Thread, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (q === '') return true;
  const text = [thread.name, thread.summary, ...(thread.anchors ?? []).map((a) => a.title)].join(' ').toLowerCase();
  return text.includes(q);
}

/** A click on the card itself opens the thread; one on a control inside it does not. */
export function isControlClick(target: EventTarget | null, card: Element): boolean {
  let node = target instanceof Element ? target : null;
  while (node && node !== card) {
    const tag = node.tagName;
    if (tag === 'BUTTON' || tag === 'A' || tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
    const role = node.getAttribute('role');
    if (role === 'button' || role === 'listbox' || role === 'option') return true;
    if ((node as HTMLElement).isContentEditable) return true;
    node = node.parentElement;
  }
  return false;
}
