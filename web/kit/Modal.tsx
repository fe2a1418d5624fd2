import { X } from 'lucide-react';
import { useEffect, useId, useLayoutEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Button } from './Button';
import { cn } from './cn';

export interface ModalProps {
  open: boolean;
  title: ReactNode;
  onClose: () => void;
  closeLabel: string;
  closeDisabled?: boolean;
  className?: string;
  children?: ReactNode;
}

const FOCUSABLE =
  'input:not([disabled]):not([type="hidden"]), textarea:not([disabled]), select:not([disabled]), button:not([disabled]), [href], [tabindex]:not([tabindex="-1"])';

export function Modal(props: ModalProps) {
  if (!props.open) return null;
  return createPortal(<OpenModal {...props} />, document.body);
}

function OpenModal({ title, onClose, closeLabel, closeDisabled = false, className, children }: ModalProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const requestClose = useRef(() => {});
  useLayoutEffect(() => {
    requestClose.current = () => {
      if (!closeDisabled) onClose();
    };
  });
  const escapeHandled = useRef(false);

  useEffect(() => {
    const element = dialog.current;
    if (!element) return;
    const previous = document.activeElement as HTMLElement | null;
    let mounted = true;

    const show = () => {
      if (element.open) return;
      if (typeof element.showModal === 'function') {
        try {
          element.showModal();
          return;
        } catch {
          // not connected or not supported: fall back to a plain open dialog
        }
      }
      element.setAttribute('open', '');
    };
    show();

    const frame = requestAnimationFrame(() => {
      const area = content.current;
      if (!area) return;
      const target =
        area.querySelector<HTMLElement>('[autofocus], [data-autofocus]') ??
        area.querySelector<HTMLElement>(FOCUSABLE);
      target?.focus();
    });

    // Escape is handled on the key itself (below); a cancel that still
    // arrives, from a platform without that key event, is treated the same.
    const onCancel = (event: Event) => {
      event.preventDefault();
      if (!escapeHandled.current) requestClose.current();
    };
    // Should the platform close the dialog anyway, it stays open for as long
    // as its owner renders it.
    const onNativeClose = () => {
      if (mounted) show();
    };
    element.addEventListener('cancel', onCancel);
    element.addEventListener('close', onNativeClose);

    return () => {
      mounted = false;
      cancelAnimationFrame(frame);
      element.removeEventListener('cancel', onCancel);
      element.removeEventListener('close', onNativeClose);
      if (typeof element.close === 'function') element.close();
      element.removeAttribute('open');
      if (previous && previous.isConnected) previous.focus();
    };
  }, []);

  // Only a press and release both on the backdrop (the dialog element itself) count.
  const pressedOnBackdrop = useRef(false);

  return (
    <dialog
      ref={dialog}
      aria-labelledby={titleId}
      aria-modal="true"
      className={cn(
        'modal-dialog m-auto w-[calc(100vw-2rem)] max-w-[32rem] max-h-[calc(100vh-2rem)] overflow-visible rounded-lg border border-border bg-card p-0 text-primary-text shadow-xl',
        className,
      )}
      onKeyDown={(event) => {
        // Controls inside (a select list, a menu) take their Escape first and
        // cancel it. Cancelling the key here also stops the browser's own close
        // request, which Chromium carries out on a repeated Escape even when
        // the cancel event is prevented.
        if (event.key !== 'Escape' || event.defaultPrevented) return;
        event.preventDefault();
        escapeHandled.current = true;
        setTimeout(() => {
          escapeHandled.current = false;
        }, 0);
        requestClose.current();
      }}
      onPointerDown={(event) => {
        pressedOnBackdrop.current = event.target === event.currentTarget;
      }}
      onClick={(event) => {
        const onBackdrop = event.target === event.currentTarget && pressedOnBackdrop.current;
        pressedOnBackdrop.current = false;
        if (onBackdrop) requestClose.current();
      }}
    >
      <div className="flex min-h-14 items-center justify-between gap-3 border-b border-border px-5 py-2">
        <h2 id={titleId} className="text-base font-semibold">
          {title}
        </h2>
        <Button
          variant="ghost"
          size="icon"
          aria-label={closeLabel}
          title={closeLabel}
          disabled={closeDisabled}
          onClick={onClose}
        >
          <X aria-hidden="true" className="size-4" />
        </Button>
      </div>
      <div ref={content} data-dialog-content="" className="max-h-[calc(100vh-6rem)] overflow-y-auto p-5">
        {children}
      </div>
    </dialog>
  );
}
