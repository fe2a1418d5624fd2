import type { Element, ElementContent, Root, RootContent, Text } from 'hast';

type Parent = Root | Element;

const ANCHOR_TAGS = new Set(['p', 'li', 'td', 'th', 'pre', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr']);
const ANCHOR_INSIDE = new Set(['p', 'li', 'td', 'th']);

export const CITATION_PROPERTY = 'dataAssistantCitations';

// Marks where the citation numbers go: the end of the last text block, so
// they follow the last sentence on its own line rather than a new one.
export function citationAnchorStep() {
  return (tree: Root) => {
    let last: { element: Element; parent: Parent; index: number } | undefined;
    const walk = (parent: Parent) => {
      parent.children.forEach((child, index) => {
        if (child.type !== 'element') return;
        if (ANCHOR_TAGS.has(child.tagName)) last = { element: child, parent, index };
        walk(child);
      });
    };
    walk(tree);
    const anchor: Element = {
      type: 'element',
      tagName: 'span',
      properties: { [CITATION_PROPERTY]: true },
      children: [],
    };
    if (!last) tree.children.push(anchor);
    else if (ANCHOR_INSIDE.has(last.element.tagName)) last.element.children.push(anchor);
    else (last.parent.children as RootContent[]).splice(last.index + 1, 0, anchor);
  };
}

const REVEAL_SKIP = new Set(['code', 'pre', 'math', 'annotation']);
const PHRASE_WORDS = 8;
const REVEAL_SPAN_MS = 320;

// Splits text into groups of words that the style sheet fades in one after another.
export function phraseRevealStep() {
  return (tree: Root) => {
    const groups: Element[] = [];
    const visit = (parent: Parent) => {
      const next: (RootContent | ElementContent)[] = [];
      for (const child of parent.children) {
        if (child.type === 'element') {
          if (!REVEAL_SKIP.has(child.tagName)) visit(child);
          next.push(child);
        } else if (child.type === 'text' && child.value.trim()) {
          const parts = child.value.split(/(\s+)/).filter((part) => part !== '');
          for (let i = 0; i < parts.length; i += PHRASE_WORDS) {
            const group: Element = {
              type: 'element',
              tagName: 'span',
              properties: { className: ['workstream-brief-phrase'] },
              children: [{ type: 'text', value: parts.slice(i, i + PHRASE_WORDS).join('') } satisfies Text],
            };
            groups.push(group);
            next.push(group);
          }
        } else {
          next.push(child);
        }
      }
      parent.children = next as typeof parent.children;
    };
    visit(tree);
    const n = groups.length;
    groups.forEach((group, i) => {
      group.properties.style = `--brief-phrase-delay: ${Math.round((i / Math.max(1, n - 1)) * REVEAL_SPAN_MS)}ms`;
    });
  };
}
