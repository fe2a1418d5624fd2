import { X } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode, type Ref } from 'react';
import { Button, Modal, cn } from '../../kit';
import { useWideWindow } from './useWideWindow';
import './brief.css';

export interface WorkstreamSidePanelProps {
  label: string;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  onClose?: () => void;
  overlay?: boolean;
  panelRef?: Ref<HTMLElement>;
}

const FADE_THRESHOLD = 1;

/** Which edges of a scrolling body have content beyond them. */
export function fadeState(body: { scrollTop: number; scrollHeight: number; clientHeight: number }): { top: boolean; bottom: boolean } {
  const scrollable = body.scrollHeight > body.clientHeight + FADE_THRESHOLD;
  return {
    top: scrollable && body.scrollTop > FADE_THRESHOLD,
    bottom: scrollable && body.scrollHeight - body.clientHeight - body.scrollTop > FADE_THRESHOLD,
  };
}

export function WorkstreamSidePanel({ label, title, description, children, onClose, overlay = false, panelRef }: WorkstreamSidePanelProps) {
  const wide = useWideWindow();
  const closeLabel = `Close ${label.toLowerCase()}`;
  if (overlay && !wide && onClose) {
    return (
      <Modal open title={typeof title === 'string' ? title : label} onClose={onClose} closeLabel={closeLabel}>
        {description ? <div className="mb-4 text-sm text-secondary-text">{description}</div> : null}
        {children}
      </Modal>
    );
  }
  return (
    <aside
      ref={panelRef}
      aria-label={label}
      className="workstream-side-panel flex self-start max-h-[calc(100vh-6rem)] min-h-0 flex-col rounded-lg border border-border bg-card shadow-sm"
    >
      <header className="flex items-start gap-2 border-b border-border px-4 py-3">
        <div className="min-w-0 flex-1">
          <h2 className="text-base font-semibold text-primary-text [overflow-wrap:anywhere]">{title}</h2>
          {description ? <div className="mt-1 text-sm text-secondary-text">{description}</div> : null}
        </div>
        {onClose ? (
          <Button variant="ghost" size="icon" aria-label={closeLabel} title={closeLabel} onClick={onClose} className="-mr-2 -mt-1">
            <X aria-hidden="true" className="size-4" />
          </Button>
        ) : null}
      </header>
      <FadingBody>{children}</FadingBody>
    </aside>
  );
}

function FadingBody({ children }: { children?: ReactNode }) {
  const body = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const [fades, setFades] = useState({ top: false, bottom: false });
  const measure = useCallback(() => {
    const element = body.current;
    if (!element) return;
    const next = fadeState(element);
    setFades((current) => (current.top === next.top && current.bottom === next.bottom ? current : next));
  }, []);
  useLayoutEffect(measure);
  useEffect(() => {
    window.addEventListener('resize', measure);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    if (body.current) observer?.observe(body.current);
    if (content.current) observer?.observe(content.current);
    return () => {
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, [measure]);
  return (
    <div
      ref={body}
      onScroll={measure}
      data-fade-top={fades.top ? 'true' : undefined}
      data-fade-bottom={fades.bottom ? 'true' : undefined}
      className={cn('workstream-side-panel-body min-h-0 flex-1 overflow-y-auto px-4 py-4')}
    >
      <div ref={content}>{children}</div>
    </div>
  );
}
