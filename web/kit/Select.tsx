import { Check, ChevronDown } from 'lucide-react';
import {
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
} from 'react';
import { createPortal } from 'react-dom';
import { cn } from './cn';
import { SELECT_MAX_HEIGHT, selectPlacement, type Box } from './placement';

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectProps {
  label: string;
  value: string;
  options: SelectOption[];
  onChange: (value: string) => void;
  disabled?: boolean;
  labelVisible?: boolean;
  className?: string;
}

interface OpenState {
  host: HTMLElement;
  style: CSSProperties;
}

function boxOf(rect: DOMRect): Box {
  return { left: rect.left, top: rect.top, width: rect.width, height: rect.height };
}

export function Select({
  label,
  value,
  options,
  onChange,
  disabled = false,
  labelVisible = true,
  className,
}: SelectProps) {
  const trigger = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState<OpenState | null>(null);
  const focusSelectedOnOpen = useRef(false);
  const labelId = useId();
  const listId = useId();

  const selectedIndex = Math.max(
    0,
    options.findIndex((option) => option.value === value),
  );
  const shown = options.length > 0 ? options[selectedIndex].label : value;

  const openList = (focusSelected: boolean) => {
    const button = trigger.current;
    if (!button) return;
    const dialog = button.closest('dialog');
    const triggerBox = boxOf(button.getBoundingClientRect());
    let container: Box;
    if (dialog) {
      // Positioned inside the dialog, so measured against its padding box.
      const rect = dialog.getBoundingClientRect();
      container = {
        left: rect.left + dialog.clientLeft,
        top: rect.top + dialog.clientTop,
        width: dialog.clientWidth,
        height: dialog.clientHeight,
      };
    } else {
      container = { left: 0, top: 0, width: window.innerWidth, height: window.innerHeight };
    }
    const placement = selectPlacement(triggerBox, container, dialog !== null, options.length);
    focusSelectedOnOpen.current = focusSelected;
    setOpen({
      host: dialog ?? document.body,
      style: {
        position: dialog ? 'absolute' : 'fixed',
        left: placement.left,
        width: placement.width,
        top: placement.top,
        bottom: placement.bottom,
        maxHeight: SELECT_MAX_HEIGHT,
      },
    });
  };

  const close = (focusTrigger: boolean) => {
    setOpen(null);
    if (focusTrigger) trigger.current?.focus();
  };

  useLayoutEffect(() => {
    if (!open || !focusSelectedOnOpen.current) return;
    focusSelectedOnOpen.current = false;
    list.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.focus();
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node;
      if (list.current?.contains(target) || trigger.current?.contains(target)) return;
      setOpen(null);
    };
    const onResize = () => setOpen(null);
    document.addEventListener('pointerdown', onPointerDown, true);
    window.addEventListener('resize', onResize);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true);
      window.removeEventListener('resize', onResize);
    };
  }, [open]);

  const onTriggerKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (open) list.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.focus();
      else openList(true);
    } else if (event.key === 'Escape' && open) {
      event.preventDefault();
      event.stopPropagation();
      close(true);
    }
  };

  const onListKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const items = Array.from(list.current?.querySelectorAll<HTMLElement>('[role="option"]') ?? []);
    const current = items.indexOf(document.activeElement as HTMLElement);
    const focusAt = (index: number) => items[index]?.focus();
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault();
        focusAt(Math.min(current + 1, items.length - 1));
        break;
      case 'ArrowUp':
        event.preventDefault();
        focusAt(Math.max(current - 1, 0));
        break;
      case 'Home':
        event.preventDefault();
        focusAt(0);
        break;
      case 'End':
        event.preventDefault();
        focusAt(items.length - 1);
        break;
      case 'Escape':
        event.preventDefault();
        event.stopPropagation();
        close(true);
        break;
      case 'Tab':
        // Focus continues from the trigger, as if the list had never been there.
        close(true);
        break;
    }
  };

  const accessibleName = labelVisible ? `${label}: ${shown}` : label;

  return (
    <div className={cn('flex flex-col gap-1', className)}>
      {labelVisible ? (
        <span id={labelId} className="text-xs font-medium text-secondary-text">
          {label}
        </span>
      ) : null}
      <button
        ref={trigger}
        type="button"
        disabled={disabled}
        aria-label={accessibleName}
        aria-haspopup="listbox"
        aria-expanded={open !== null}
        aria-controls={open ? listId : undefined}
        onClick={() => (open ? close(false) : openList(false))}
        onKeyDown={onTriggerKeyDown}
        className="inline-flex h-11 w-full items-center justify-between gap-2 rounded-md border border-border bg-card px-3 text-left text-sm text-primary-text hover:border-muted-text focus-visible:outline-2 focus-visible:outline-insight-teal disabled:pointer-events-none disabled:opacity-50 sm:h-10"
      >
        <span className="truncate">{shown}</span>
        <ChevronDown aria-hidden="true" className="size-4 shrink-0 text-muted-text" />
      </button>
      {open
        ? createPortal(
            <div
              ref={list}
              id={listId}
              role="listbox"
              aria-label={labelVisible ? `${label} filter` : label}
              style={open.style}
              onKeyDown={onListKeyDown}
              className="z-50 overflow-y-auto rounded-md border border-border bg-card p-1 shadow-lg"
            >
              {options.map((option, index) => {
                const selected = index === selectedIndex;
                return (
                  <button
                    key={option.value}
                    type="button"
                    role="option"
                    aria-selected={selected}
                    tabIndex={selected ? 0 : -1}
                    onClick={() => {
                      onChange(option.value);
                      close(true);
                    }}
                    className={cn(
                      'flex h-11 w-full items-center justify-between gap-2 rounded px-3 text-left text-sm text-primary-text hover:bg-soft-surface focus-visible:bg-soft-surface focus-visible:outline-none',
                      selected && 'font-medium',
                    )}
                  >
                    <span className="truncate">{option.label}</span>
                    {selected ? <Check aria-hidden="true" className="size-4 shrink-0 text-insight-action" /> : null}
                  </button>
                );
              })}
            </div>,
            open.host,
          )
        : null}
    </div>
  );
}
