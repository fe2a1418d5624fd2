import { cn } from '../../kit';

export interface CitationButtonsProps {
  citations: { id: string; number: number }[];
  onOpen: (id: string) => void;
  inline?: boolean;
}

export function CitationButtons({ citations, onOpen, inline = false }: CitationButtonsProps) {
  if (citations.length === 0) return null;
  return (
    <span role="group" aria-label="Answer sources" className={cn('answer-citations', inline && 'answer-citations-inline')}>
      {citations.map((citation) => (
        <button
          key={citation.id}
          type="button"
          className="answer-citation-button"
          aria-label={`Open source ${citation.number}`}
          onClick={() => onOpen(citation.id)}
        >
          [{citation.number}]
        </button>
      ))}
    </span>
  );
}
