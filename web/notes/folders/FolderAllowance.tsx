import { useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { Link } from 'react-router';
import { Button } from '../../kit';
import {
  LIMIT_REACHED_HINT,
  allowanceHeading,
  allowancePosition,
  allowanceText,
  limitReached,
  type AllowancePosition,
  type FolderFigure,
} from './figure';

export interface FolderAllowanceProps {
  figure: FolderFigure | null;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  anchor: HTMLElement | null;
}

export function FolderAllowance(props: FolderAllowanceProps) {
  if (!props.open) return null;
  return createPortal(<OpenAllowance {...props} />, document.body);
}

function OpenAllowance({ figure, onOpenChange, anchor }: FolderAllowanceProps) {
  const box = useRef<HTMLDivElement>(null);
  const plans = useRef<HTMLAnchorElement>(null);
  const headingId = useId();
  const [position, setPosition] = useState<AllowancePosition>(() => place(anchor));
  const close = useRef(onOpenChange);
  useLayoutEffect(() => {
    close.current = onOpenChange;
  });

  useLayoutEffect(() => {
    setPosition(place(anchor));
    plans.current?.focus();
  }, [anchor]);

  useEffect(() => {
    const dismiss = (returnFocus: boolean) => {
      close.current(false);
      if (returnFocus && anchor?.isConnected) anchor.focus();
    };
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && box.current?.contains(target)) return;
      dismiss(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      dismiss(true);
    };
    const onResize = () => dismiss(false);
    document.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('keydown', onKeyDown);
    window.addEventListener('resize', onResize);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true);
      document.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('resize', onResize);
    };
  }, [anchor]);

  const reached = limitReached(figure);
  return (
    <div
      ref={box}
      role="dialog"
      aria-label="Folder allowance"
      aria-describedby={headingId}
      style={{ position: 'fixed', top: position.top, left: position.left }}
      className="z-[60] flex w-[320px] max-w-[calc(100vw-24px)] flex-col gap-3 rounded-lg border border-border bg-card p-4 text-sm shadow-xl"
    >
      <h2 id={headingId} className="text-base font-semibold text-primary-text">
        {allowanceHeading(figure)}
      </h2>
      <p className="text-secondary-text">{allowanceText(figure)}</p>
      {reached ? <p className="text-secondary-text">{LIMIT_REACHED_HINT}</p> : null}
      <div className="flex items-center justify-end gap-2">
        <Button
          variant="ghost"
          size="sm"
          aria-label="Close folder allowance"
          onClick={() => {
            onOpenChange(false);
            if (anchor?.isConnected) anchor.focus();
          }}
        >
          Close
        </Button>
        <Button asChild size="sm">
          <Link ref={plans} to="/pricing" onClick={() => onOpenChange(false)}>
            View plans
          </Link>
        </Button>
      </div>
    </div>
  );
}

function place(anchor: HTMLElement | null): AllowancePosition {
  const rect = anchor?.isConnected ? anchor.getBoundingClientRect() : null;
  return allowancePosition(rect ? { bottom: rect.bottom, left: rect.left } : null, window.innerWidth, window.innerHeight);
}
