import 'katex/dist/katex.min.css';
import './answer.css';
import type { Element } from 'hast';
import { createContext, memo, useContext, useRef, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import rehypeKatex from 'rehype-katex';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import type { PluggableList } from 'unified';
import { cn } from '../../kit';
import { CopyControl, CopyControlsContext } from './CopyControl';
import { CITATION_PROPERTY, citationAnchorStep, phraseRevealStep } from './rehypeSteps';
import { isSafeLink, prepareAnswerText } from './text';

export interface AnswerMarkdownProps {
  answer: string;
  trailing?: ReactNode;
  streaming?: boolean;
  fullWidth?: boolean;
  readingReveal?: boolean;
  inheritTypography?: boolean;
}

const REMARK_PLUGINS: PluggableList = [remarkGfm, remarkMath];
// KaTeX never trusts the text (no \href, \url or HTML extensions) and shows
// what it cannot typeset in place instead of failing the whole answer.
const KATEX = [rehypeKatex, { trust: false, throwOnError: false, strict: 'ignore', output: 'htmlAndMathml' }] as const;

function StreamCaret({ streaming }: { streaming: boolean }) {
  return streaming ? <span aria-hidden="true" className="assistant-stream-caret" /> : null;
}

export function SafeLink({ href, children }: { href?: string; children?: ReactNode }) {
  if (!isSafeLink(href)) return <>{children}</>;
  return (
    <a href={href} target="_blank" rel="noopener noreferrer" referrerPolicy="no-referrer">
      {children}
    </a>
  );
}

export interface CopyableBlockProps {
  kind: 'code' | 'quote';
  children?: ReactNode;
}

export function CopyableBlock({ kind, children }: CopyableBlockProps) {
  const controls = useContext(CopyControlsContext);
  const pre = useRef<HTMLPreElement>(null);
  const quote = useRef<HTMLQuoteElement>(null);
  const text = () => {
    if (kind === 'code') {
      const code = pre.current?.querySelector('code') ?? pre.current;
      return code?.textContent ?? '';
    }
    const element = quote.current;
    return (element?.innerText ?? element?.textContent ?? '').replace(/^\n+|\n+$/g, '');
  };
  return (
    <div className={cn('answer-copyable', controls && 'answer-copyable-controls')}>
      {kind === 'code' ? (
        <pre ref={pre} className="answer-code-block">
          {children}
        </pre>
      ) : (
        <blockquote ref={quote} className="answer-quote">
          {children}
        </blockquote>
      )}
      <CopyControl
        text={text}
        label={kind === 'code' ? 'Copy code' : 'Copy quoted text'}
        className="answer-copyable-control"
      />
    </div>
  );
}

type WithNode = { node?: Element; children?: ReactNode };

// The components are module constants so that a re-render (each streamed
// chunk) updates the rendered blocks instead of mounting new ones; what
// changes per answer reaches them through this context.
const AnswerContext = createContext<{ trailing: ReactNode; streaming: boolean }>({ trailing: null, streaming: false });

function Caret() {
  return <StreamCaret streaming={useContext(AnswerContext).streaming} />;
}

function Trailing() {
  return <>{useContext(AnswerContext).trailing}</>;
}

const heading = ({ children }: WithNode) => (
  <h3 className="answer-heading">
    {children}
    <Caret />
  </h3>
);

export const answerComponents: Components = {
  p: ({ children }) => (
    <p>
      {children}
      <Caret />
    </p>
  ),
  strong: ({ children }) => <strong className="font-semibold">{children}</strong>,
  span: ({ node, children, ...rest }) => {
    if (node?.properties?.[CITATION_PROPERTY]) return <Trailing />;
    return <span {...rest}>{children}</span>;
  },
  ol: ({ children, start }) => <ol start={start}>{children}</ol>,
  li: ({ children, className }) => (
    <li className={className}>
      {children}
      <Caret />
    </li>
  ),
  h1: heading,
  h2: heading,
  h3: heading,
  table: ({ children }) => (
    <div className="answer-table-scroll">
      <table>{children}</table>
    </div>
  ),
  pre: ({ children }) => <CopyableBlock kind="code">{children}</CopyableBlock>,
  code: ({ className, children }) => <code className={className}>{children}</code>,
  blockquote: ({ children }) => <CopyableBlock kind="quote">{children}</CopyableBlock>,
  a: ({ href, children }) => <SafeLink href={href}>{children}</SafeLink>,
  img: () => null,
};

const PLUGIN_SETS = new Map<string, PluggableList>();
function rehypePluginsFor(readingReveal: boolean, citations: boolean): PluggableList {
  const key = `${readingReveal}:${citations}`;
  let plugins = PLUGIN_SETS.get(key);
  if (!plugins) {
    plugins = [];
    if (readingReveal) plugins.push(phraseRevealStep);
    plugins.push(KATEX as unknown as PluggableList[number]);
    if (citations) plugins.push(citationAnchorStep);
    PLUGIN_SETS.set(key, plugins);
  }
  return plugins;
}

// Most short texts (table cells, labels) hold no Markdown at all; for those
// the parser would only produce one paragraph, so it is skipped.
const MARKDOWN_SIGNS = /[\\`*_[\]#|~<>$&!@\n]|:\/\/|www\.|^\s*(?:\d+[.)]|[-+=>])|\s$/i;
export const isPlainText = (text: string) => text.length < 400 && !MARKDOWN_SIGNS.test(text);

// Memoised: a visual's cells and the finished segments of a streaming answer
// are not parsed again when only something around them changes.
export const AnswerMarkdown = memo(function AnswerMarkdown({
  answer,
  trailing,
  streaming = false,
  fullWidth = false,
  readingReveal = false,
  inheritTypography = false,
}: AnswerMarkdownProps) {
  const prepared = prepareAnswerText(answer);
  const hasTrailing = trailing !== undefined && trailing !== null;
  const className = cn(
    'answer-markdown',
    !fullWidth && 'answer-markdown-measure',
    inheritTypography && 'answer-markdown-inherit',
    readingReveal && 'answer-markdown-reveal',
    streaming && 'assistant-answer-text-streaming',
  );
  if (!streaming && !readingReveal && !hasTrailing && isPlainText(prepared)) {
    return <div className={className}>{prepared ? <p>{prepared}</p> : null}</div>;
  }
  return (
    <div className={className} data-streaming={streaming ? 'true' : undefined}>
      <AnswerContext.Provider value={{ trailing, streaming }}>
        <Markdown
          remarkPlugins={REMARK_PLUGINS}
          rehypePlugins={rehypePluginsFor(readingReveal, hasTrailing)}
          skipHtml
          components={answerComponents}
        >
          {prepared}
        </Markdown>
      </AnswerContext.Provider>
    </div>
  );
});
