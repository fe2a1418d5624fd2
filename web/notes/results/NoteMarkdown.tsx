import type { Element, ElementContent, Root, RootContent, Text } from 'hast';
import { memo, useId, type ComponentProps, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { cn } from '../../kit';
import { isSafeLink } from '../../assistant/markdown';
import { matchStretches } from './text';
import type { SearchMatch, SearchMatchRange } from './types';

type Parent = Root | Element;

// Marks the parts of text nodes covered by a match. Offsets are those of the Markdown source, so
// only text nodes whose position maps back to exactly their own text are touched (escapes,
// entities and smart characters would shift them).
function rehypeNoteMatch(options: { source: string; stretches: SearchMatchRange[] }) {
  const { source, stretches } = options;
  return (tree: Root) => {
    if (stretches.length === 0) return;
    const walk = (parent: Parent) => {
      const next: (RootContent | ElementContent)[] = [];
      for (const child of parent.children) {
        if (child.type === 'element') walk(child);
        if (child.type !== 'text') {
          next.push(child);
          continue;
        }
        next.push(...markText(child, source, stretches));
      }
      parent.children = next as typeof parent.children;
    };
    walk(tree);
  };
}

// The footnotes heading keeps a fixed id (and the references point at it), so it is prefixed here
// like the footnotes themselves.
function rehypeFootnoteLabel(options: { prefix: string }) {
  const label = 'footnote-label';
  return (tree: Root) => {
    const walk = (parent: Parent) => {
      for (const child of parent.children) {
        if (child.type !== 'element') continue;
        const props = child.properties;
        if (props.id === label) props.id = options.prefix + label;
        const described: unknown = props.ariaDescribedBy;
        if (Array.isArray(described)) {
          props.ariaDescribedBy = described.map((v) => (v === label ? options.prefix + label : v));
        } else if (described === label) {
          props.ariaDescribedBy = [options.prefix + label];
        }
        walk(child);
      }
    };
    walk(tree);
  };
}

function markText(node: Text, source: string, stretches: SearchMatchRange[]): (Text | Element)[] {
  const start = node.position?.start.offset;
  const end = node.position?.end.offset;
  if (start === undefined || end === undefined || source.slice(start, end) !== node.value) return [node];
  const out: (Text | Element)[] = [];
  let at = start;
  for (const stretch of stretches) {
    const from = Math.max(stretch.start, start);
    const to = Math.min(stretch.end, end);
    if (to <= from || from < at) continue;
    if (from > at) out.push({ type: 'text', value: source.slice(at, from) });
    out.push({
      type: 'element',
      tagName: 'mark',
      properties: { dataNoteMatch: '' },
      children: [{ type: 'text', value: source.slice(from, to) }],
    });
    at = to;
  }
  if (out.length === 0) return [node];
  if (at < end) out.push({ type: 'text', value: source.slice(at, end) });
  return out;
}

function shifted(level: number) {
  const Tag = `h${Math.min(level + 1, 6)}` as 'h2';
  const sizes = ['', 'text-lg', 'text-base', 'text-base', 'text-sm', 'text-sm', 'text-sm'];
  return function Heading({ node: _node, className, ...props }: ComponentProps<'h2'> & { node?: unknown }) {
    return <Tag className={cn('mt-4 mb-2 font-semibold text-primary-text first:mt-0', sizes[level], className)} {...props} />;
  };
}

const components: Components = {
  h1: shifted(1),
  h2: shifted(2),
  h3: shifted(3),
  h4: shifted(4),
  h5: shifted(5),
  h6: shifted(6),
  p: ({ node: _node, ...props }) => <p dir="auto" className="my-2 first:mt-0 last:mb-0" {...props} />,
  li: ({ node: _node, ...props }) => <li dir="auto" className="my-0.5" {...props} />,
  ul: ({ node: _node, ...props }) => <ul className="my-2 list-disc pl-6" {...props} />,
  ol: ({ node: _node, ...props }) => <ol className="my-2 list-decimal pl-6" {...props} />,
  td: ({ node: _node, ...props }) => <td dir="auto" className="border-t border-border px-3 py-2 align-top" {...props} />,
  th: ({ node: _node, ...props }) => (
    <th dir="auto" className="bg-soft-surface px-3 py-2 text-left align-top font-semibold" {...props} />
  ),
  table: ({ node: _node, ...props }) => (
    <div className="my-3 overflow-x-auto rounded-md border border-border">
      <table className="w-full min-w-[28rem] border-collapse text-sm" {...props} />
    </div>
  ),
  pre: ({ node: _node, ...props }) => (
    <pre className="my-3 overflow-x-auto rounded-md bg-soft-surface p-3 text-sm whitespace-pre" {...props} />
  ),
  code: ({ node: _node, className, ...props }) => (
    <code className={cn('rounded bg-soft-surface px-1 py-0.5 font-mono text-[0.9em]', className)} {...props} />
  ),
  blockquote: ({ node: _node, ...props }) => (
    <blockquote className="my-3 border-l-2 border-border pl-3 text-secondary-text" {...props} />
  ),
  img: () => null,
  a: ({ node, href, children, ...props }) => {
    // The renderer's own footnote links stay within the page.
    const footnote = node?.properties?.dataFootnoteRef !== undefined || node?.properties?.dataFootnoteBackref !== undefined;
    if (footnote && typeof href === 'string' && href.startsWith('#')) {
      return (
        <a href={href} className="text-insight-action underline" {...props}>
          {children}
        </a>
      );
    }
    if (!isSafeLink(href)) return <>{children}</>;
    return (
      <a href={href} target="_blank" rel="noopener noreferrer" className="text-insight-action underline" {...props}>
        {children}
      </a>
    );
  },
  mark: ({ node: _node, ...props }) => <mark className="note-match-mark" {...props} />,
};

export interface NoteMarkdownProps {
  markdown: string;
  match?: SearchMatch | null;
  className?: string;
}

/** A Note's Markdown text: tables, task lists and footnotes, no raw HTML, only safe links. */
export const NoteMarkdown = memo(function NoteMarkdown({ markdown, match, className }: NoteMarkdownProps): ReactNode {
  const source = typeof markdown === 'string' ? markdown : '';
  // Footnote ids must not collide with those of another text on the same page.
  const prefix = `note-md-${useId().replace(/[^A-Za-z0-9_-]/g, '')}-`;
  const stretches = matchStretches(source, match);
  return (
    <div className={cn('note-markdown text-sm leading-relaxed break-words text-primary-text', className)}>
      <Markdown
        remarkPlugins={[remarkGfm]}
        remarkRehypeOptions={{ clobberPrefix: prefix }}
        rehypePlugins={[[rehypeFootnoteLabel, { prefix }], [rehypeNoteMatch, { source, stretches }]]}
        components={components}
        skipHtml
      >
        {source}
      </Markdown>
    </div>
  );
});
