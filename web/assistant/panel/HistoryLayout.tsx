import { PanelLeftClose, PanelLeftOpen } from 'lucide-react';
import { createContext, useContext, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Button, cn } from '../../kit';
import { useWideHistory } from './useMediaQuery';

export interface HistoryLayoutState {
  /** Where the history control renders its list on wide windows. */
  sidebar: HTMLElement | null;
  wide: boolean;
  open: boolean;
  setOpen: (open: boolean) => void;
}

export const HistoryLayoutContext = createContext<HistoryLayoutState | null>(null);

export function useHistoryLayout(): HistoryLayoutState | null {
  return useContext(HistoryLayoutContext);
}

export function HistoryLayout({ children }: { children: ReactNode }) {
  const wide = useWideHistory();
  const [sidebar, setSidebar] = useState<HTMLElement | null>(null);
  // Wide windows start with the history open, narrow ones closed; a later
  // change of the window keeps what the user chose.
  const [open, setOpen] = useState(wide);
  const toggle = useRef<HTMLButtonElement>(null);
  // The toggle moves between the open sidebar and the collapsed column, so it
  // takes the focus back after each toggle.
  const refocus = useRef(false);
  useLayoutEffect(() => {
    if (!refocus.current) return;
    refocus.current = false;
    toggle.current?.focus();
  }, [open]);
  const state = useMemo<HistoryLayoutState>(() => ({ sidebar, wide, open, setOpen }), [sidebar, wide, open]);
  const tooltip = open ? 'Collapse history' : 'Expand history';
  const ToggleIcon = open ? PanelLeftClose : PanelLeftOpen;

  const toggleButton = (
    <Button
      ref={toggle}
      variant="ghost"
      size="icon"
      className="size-8 sm:size-8"
      aria-label="History"
      title={tooltip}
      aria-expanded={open}
      onClick={() => {
        refocus.current = true;
        setOpen(!open);
      }}
    >
      <ToggleIcon aria-hidden="true" className="size-4" />
    </Button>
  );

  return (
    <HistoryLayoutContext.Provider value={state}>
      <div
        data-history-presentation={wide ? 'sidebar' : 'drawer'}
        className="flex h-full min-h-0 w-full"
      >
        {wide ? (
          open ? (
            <aside
              aria-label="Chat history"
              className="flex w-64 shrink-0 flex-col border-r border-border bg-card xl:w-72"
            >
              <div className="flex h-12 items-center justify-between gap-2 border-b border-border px-3">
                <h2 className="text-sm font-semibold text-primary-text">History</h2>
                {toggleButton}
              </div>
              <div ref={setSidebar} className="flex min-h-0 flex-1 flex-col" />
            </aside>
          ) : (
            <div className={cn('flex w-12 shrink-0 flex-col items-center border-r border-border bg-card pt-2')}>
              {toggleButton}
            </div>
          )
        ) : null}
        <div className="flex min-h-0 min-w-0 flex-1 flex-col">{children}</div>
      </div>
    </HistoryLayoutContext.Provider>
  );
}
