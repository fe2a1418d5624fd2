import { X } from 'lucide-react';
import { useEffect, useRef, type CSSProperties, type KeyboardEvent, type PointerEvent, type ReactNode } from 'react';
import { Button, cn } from '../../kit';
import { HistoryLayout } from './HistoryLayout';
import { useLargeScreen } from './useMediaQuery';

export interface PanelResize {
  label: string;
  minWidth: number;
  maxWidth: number;
  width: number;
  onWidthChange: (width: number) => void;
}

export interface AssistantPanelProps {
  title: ReactNode;
  icon?: ReactNode;
  description?: ReactNode;
  label: string;
  isOpen: boolean;
  onClose?: () => void;
  closeLabel?: string;
  headerActions?: ReactNode;
  body: ReactNode;
  footer?: ReactNode;
  desktopLayout?: 'overlay' | 'dock' | 'page';
  resize?: PanelResize;
  panelClassName?: string;
}

const KEY_STEP = 24;

function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

function ResizeSeparator({ resize }: { resize: PanelResize }) {
  const { label, minWidth, maxWidth, width } = resize;
  const drag = useRef<{ startX: number; startWidth: number; pointerId: number; target: HTMLElement } | null>(null);
  const restore = useRef<(() => void) | null>(null);
  const latest = useRef(resize);
  latest.current = resize;

  const endDrag = () => {
    const current = drag.current;
    drag.current = null;
    if (current?.target.hasPointerCapture?.(current.pointerId)) current.target.releasePointerCapture(current.pointerId);
    restore.current?.();
    restore.current = null;
  };
  useEffect(() => endDrag, []);

  const set = (next: number) => {
    const clamped = clamp(Math.round(next), latest.current.minWidth, latest.current.maxWidth);
    latest.current.onWidthChange(clamped);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const next =
      event.key === 'ArrowLeft'
        ? width + KEY_STEP
        : event.key === 'ArrowRight'
          ? width - KEY_STEP
          : event.key === 'Home'
            ? minWidth
            : event.key === 'End'
              ? maxWidth
              : undefined;
    if (next === undefined) return;
    event.preventDefault();
    set(next);
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const target = event.currentTarget;
    target.setPointerCapture?.(event.pointerId);
    drag.current = { startX: event.clientX, startWidth: width, pointerId: event.pointerId, target };
    const body = document.body.style;
    const previous = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = 'col-resize';
    body.userSelect = 'none';
    restore.current = () => {
      body.cursor = previous.cursor;
      body.userSelect = previous.userSelect;
    };
  };

  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuenow={width}
      aria-valuemin={minWidth}
      aria-valuemax={maxWidth}
      tabIndex={0}
      onKeyDown={onKeyDown}
      onPointerDown={onPointerDown}
      onPointerMove={(event) => {
        const current = drag.current;
        if (!current || current.pointerId !== event.pointerId) return;
        set(current.startWidth + (current.startX - event.clientX));
      }}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
      onLostPointerCapture={() => {
        if (drag.current) endDrag();
      }}
      className="group absolute inset-y-0 left-0 z-10 hidden w-3 cursor-col-resize touch-none items-stretch justify-start focus-visible:outline-none lg:flex"
    >
      <span className="w-0.5 rounded-full bg-transparent transition-colors group-hover:bg-insight-teal group-focus-visible:bg-insight-teal" />
    </div>
  );
}

export function AssistantPanel({
  title,
  icon,
  description,
  label,
  isOpen,
  onClose,
  closeLabel = 'Close assistant',
  headerActions,
  body,
  footer,
  desktopLayout = 'overlay',
  resize,
  panelClassName,
}: AssistantPanelProps) {
  const large = useLargeScreen();
  const page = desktopLayout === 'page';
  const Element = page ? 'section' : 'aside';
  const style =
    !page && resize ? ({ '--assistant-panel-width': `${resize.width}px` } as CSSProperties) : undefined;

  const content = (
    <>
      {!page && resize && large ? <ResizeSeparator resize={resize} /> : null}
      <header className="flex shrink-0 flex-wrap items-center gap-1 border-b border-border py-2.5 pl-4 pr-2">
        <div className="min-w-[10.5rem] flex-1">
          <h2 className="flex items-center gap-2 text-base font-semibold text-primary-text">
            {icon ? <span className="shrink-0 text-insight-action">{icon}</span> : null}
            <span className="truncate">{title}</span>
          </h2>
          {description ? <p className="truncate text-xs text-muted-text">{description}</p> : null}
        </div>
        {headerActions ? <div className="ml-auto flex shrink-0 items-center gap-1">{headerActions}</div> : null}
        {onClose ? (
          <Button variant="ghost" size="icon" className="size-8 sm:size-8" aria-label={closeLabel} title={closeLabel} onClick={onClose}>
            <X aria-hidden="true" className="size-4" />
          </Button>
        ) : null}
      </header>
      <div
        role="region"
        aria-label="Conversation messages"
        tabIndex={0}
        className="min-h-0 flex-1 overflow-y-auto overscroll-contain px-4 py-4 focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-insight-teal"
      >
        {body}
      </div>
      {footer ? <div className="shrink-0 border-t border-border bg-background/60 px-3 py-3">{footer}</div> : null}
    </>
  );

  if (page) {
    return (
      <section aria-label={label} hidden={!isOpen} className={cn('flex h-full min-h-0 w-full bg-background', panelClassName)}>
        <HistoryLayout>
          <div className="flex h-full min-h-0 flex-col">{content}</div>
        </HistoryLayout>
      </section>
    );
  }

  return (
    <Element
      aria-label={label}
      hidden={!isOpen}
      style={style}
      className={cn(
        // Paint containment keeps WebKit's software painter from repainting the
        // page around the shadowed panel (about 100 ms a time) whenever
        // anything inside changes, such as each streamed answer piece.
        'fixed inset-x-0 bottom-0 top-32 z-40 flex flex-col rounded-t-2xl border border-border bg-card shadow-2xl [contain:paint] md:top-16',
        desktopLayout === 'dock'
          ? 'lg:sticky lg:inset-auto lg:top-24 lg:z-auto lg:h-[calc(100dvh-10rem)] lg:rounded-xl lg:shadow-sm'
          : 'lg:left-auto lg:top-20 lg:rounded-none lg:rounded-l-xl',
        desktopLayout === 'dock'
          ? resize
            ? 'lg:w-[var(--assistant-panel-width)]'
            : 'lg:w-full'
          : resize
            ? 'lg:w-[var(--assistant-panel-width)]'
            : 'lg:w-[30rem]',
        !isOpen && 'hidden',
        panelClassName,
      )}
    >
      {content}
    </Element>
  );
}
