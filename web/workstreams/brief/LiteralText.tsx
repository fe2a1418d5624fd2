import { phrases } from './briefLogic';

/** Text shown as it stands (chronologies, passages), coming in phrase by phrase. */
export function LiteralText({ text, className }: { text: string; className?: string }) {
  return (
    <span className={className}>
      {phrases(text).map((phrase, i) => (
        <span key={i} className="workstream-phrase" style={{ animationDelay: `${Math.round(phrase.delay)}ms` }}>
          {phrase.text}
        </span>
      ))}
    </span>
  );
}
