import { Ellipsis, type LucideIcon } from 'lucide-react';
import {
  Fragment,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
} from 'react';
import { createPortal } from 'react-dom';
import { Button } from './Button';
import { cn } from './cn';
import { menuPlacement } from './placement';

export interface MenuAction {
  label: string;
  icon?: LucideIcon;
  onSelect: () => void;
  danger?: boolean;
}

export interface ActionsMenuProps {
  label: string;
  open: boolean;
  disabled?: boolean;
  compact?: boolean;
  actions: MenuAction[];
  onToggle: () => void;
  onClose: () => void;
}

export function ActionsMenu({
  label,
  open,
  disabled = false,
  compact = false,
  actions,
  onToggle,
  onClose,
}: ActionsMenuProps) {
  const trigger = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const [style, setStyle] = useState<CSSProperties | null>(null);
  const menuId = useId();
  const closeRef = useRef(onClose);
  useLayoutEffect(() => {
    closeRef.current = onClose;
  });

  useLayoutEffect(() => {
    if (!open || !trigger.current) {
      setStyle(null);
      return;
    }
    const rect = trigger.current.getBoundingClientRect();
    const placement = menuPlacement(
      { left: rect.left, top: rect.top, width: rect.width, height: rect.height },
      window.innerWidth,
      window.innerHeight,
      actions.length,
      compact,
    );
    setStyle({ position: 'fixed', left: placement.left, width: placement.width, top: placement.top, bottom: placement.bottom });
  }, [open, actions.length, compact]);

  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => {
      menu.current?.querySelector<HTMLElement>('[role="menuitem"]:not([disabled])')?.focus();
    });
    const outside = (target: EventTarget | null) => {
      const node = target as Node | null;
      return !(node && (menu.current?.contains(node) || trigger.current?.contains(node)));
    };
    const onPointerDown = (event: PointerEvent) => {
      if (outside(event.target)) closeRef.current();
    };
    const onResize = () => closeRef.current();
    const onScroll = (event: Event) => {
      const node = event.target as Node | null;
      if (!(node && menu.current?.contains(node))) closeRef.current();
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    window.addEventListener('resize', onResize);
    document.addEventListener('scroll', onScroll, true);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('pointerdown', onPointerDown, true);
      window.removeEventListener('resize', onResize);
      document.removeEventListener('scroll', onScroll, true);
    };
  }, [open]);

  const closeToTrigger = () => {
    onClose();
    trigger.current?.focus();
  };

  const onTriggerKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && !open) {
      event.preventDefault();
      onToggle();
    } else if (event.key === 'Escape' && open) {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    }
  };

  const onMenuKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const items = Array.from(
      menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]:not([disabled])') ?? [],
    );
    const current = items.indexOf(document.activeElement as HTMLElement);
    const count = items.length;
    const focusAt = (index: number) => items[index]?.focus();
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault();
        if (count) focusAt((current + 1) % count);
        break;
      case 'ArrowUp':
        event.preventDefault();
        if (count) focusAt(current <= 0 ? count - 1 : current - 1);
        break;
      case 'Home':
        event.preventDefault();
        focusAt(0);
        break;
      case 'End':
        event.preventDefault();
        focusAt(count - 1);
        break;
      case 'Escape':
      case 'Tab':
        event.preventDefault();
        event.stopPropagation();
        closeToTrigger();
        break;
    }
  };

  return (
    <>
      <Button
        ref={trigger}
        variant="ghost"
        size="icon"
        aria-label={label}
        title={label}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={onToggle}
        onKeyDown={onTriggerKeyDown}
      >
        <Ellipsis aria-hidden="true" className="size-4" />
      </Button>
      {open && style
        ? createPortal(
            <div
              ref={menu}
              id={menuId}
              role="menu"
              aria-label={label}
              style={style}
              onKeyDown={onMenuKeyDown}
              className="z-50 rounded-md border border-border bg-card p-1 shadow-lg"
            >
              {actions.map((action, index) => {
                const Icon = action.icon;
                return (
                  <Fragment key={`${index}-${action.label}`}>
                    {action.danger ? <div role="separator" className="my-1 h-px bg-border" /> : null}
                    <button
                      type="button"
                      role="menuitem"
                      disabled={disabled}
                      onClick={() => {
                        onClose();
                        action.onSelect();
                        trigger.current?.focus();
                      }}
                      className={cn(
                        'flex w-full items-center gap-2 rounded px-3 text-left text-sm hover:bg-soft-surface focus-visible:bg-soft-surface focus-visible:outline-none disabled:pointer-events-none disabled:opacity-50',
                        compact ? 'h-9' : 'h-11',
                        action.danger ? 'text-danger' : 'text-primary-text',
                      )}
                    >
                      {Icon ? <Icon aria-hidden="true" className="size-4 shrink-0" /> : null}
                      <span className="truncate">{action.label}</span>
                    </button>
                  </Fragment>
                );
              })}
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
