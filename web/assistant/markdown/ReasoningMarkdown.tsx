import type { ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { SafeLink } from './AnswerMarkdown';
import { normalizeAnswerText } from './text';

const boldParagraph = ({ children }: { children?: ReactNode }) => <p className="font-semibold">{children}</p>;

const REASONING_COMPONENTS: Components = {
  strong: ({ children }) => <strong className="font-semibold">{children}</strong>,
  h1: boldParagraph,
  h2: boldParagraph,
  h3: boldParagraph,
  a: ({ href, children }) => <SafeLink href={href}>{children}</SafeLink>,
  img: () => null,
};

// Reasoning summaries: plain Markdown without mathematics or citations.
export function ReasoningMarkdown({ markdown }: { markdown: string }) {
  return (
    <div className="reasoning-markdown">
      <Markdown remarkPlugins={[remarkGfm]} skipHtml components={REASONING_COMPONENTS}>
        {normalizeAnswerText(markdown)}
      </Markdown>
    </div>
  );
}
