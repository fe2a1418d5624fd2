import { PanelLeftClose, PanelLeftOpen } from 'lucide-react';
import { useLayoutEffect, useState, type CSSProperties, type ReactNode } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';
import { AiConsentGate } from '../account';
import { NoteSidebar } from '../notes/library';
import { Button, QuorviMark, cn } from '../kit';
import { UpdateIndicator } from '../updates/UpdateIndicator';
import { DownloadFailedNotice } from './DownloadFailedNotice';
import { frameState } from './frameState';
import { newNotePath } from './links';
import { SidebarResizer } from './SidebarResizer';
import { useNativeEvent } from './useNativeEvent';
import { useSidebarWidth } from './sidebarWidth';
import { WorkspaceRoutes } from './WorkspaceRoutes';

export interface WorkspaceShellProps {
  /** The header's record button. */
  recordAction: ReactNode;
  /** The record banner of the home screen. */
  recordBanner: ReactNode;
}

/** A library's selected collection: "all" or one that the library defines. */
export type LibraryCollection = string;

const WORKSPACE_OPEN_PATHS = new Set(['/notes', '/account']);

function NavItem({
  to,
  current,
  onClick,
  children,
}: {
  to: string;
  current: boolean;
  onClick?: () => void;
  children: ReactNode;
}) {
  return (
    <Link
      to={to}
      aria-current={current ? 'page' : undefined}
      onClick={onClick}
      className={cn(
        'flex h-9 items-center rounded-md px-3 text-sm font-medium text-secondary-text hover:bg-soft-surface hover:text-primary-text',
        current && 'bg-soft-surface text-primary-text',
      )}
    >
      {children}
    </Link>
  );
}

export function WorkspaceShell({ recordAction, recordBanner }: WorkspaceShellProps) {
  const location = useLocation();
  const navigate = useNavigate();
  const [sidebarHidden, setSidebarHidden] = useState(false);
  const [ownCollection, setOwnCollection] = useState<LibraryCollection>('all');
  const [sharedCollection, setSharedCollection] = useState<LibraryCollection>('all');
  const [width, setWidth] = useSidebarWidth();

  const { pathname, search } = location;
  const frame = frameState(pathname, search);
  const sidebarVisible = !frame.chatMode && !sidebarHidden;
  const currentCollection = frame.sharedLibrary ? sharedCollection : ownCollection;
  const setCurrentCollection = frame.sharedLibrary ? setSharedCollection : setOwnCollection;

  // A new screen starts at the top; a change of the query alone keeps the place.
  useLayoutEffect(() => {
    window.scrollTo(0, 0);
  }, [pathname]);

  useNativeEvent<unknown>('workspace-open', (payload) => {
    if (typeof payload === 'string' && WORKSPACE_OPEN_PATHS.has(payload)) void navigate(payload);
  });

  const toggleLabel = sidebarVisible ? 'Hide sidebar' : 'Show sidebar';
  const ToggleIcon = sidebarVisible ? PanelLeftClose : PanelLeftOpen;

  return (
    <div className="min-h-screen bg-background text-primary-text">
      <header className="sticky top-0 z-30 grid h-12 grid-cols-[1fr_auto_1fr] items-center border-b border-border bg-card/95 px-3 backdrop-blur">
        <div className="flex items-center">
          {!frame.chatMode ? (
            <Button
              variant="ghost"
              size="icon"
              className="size-8 sm:size-8"
              aria-label={toggleLabel}
              title={toggleLabel}
              aria-expanded={sidebarVisible}
              aria-controls="desktop-sidebar"
              onClick={() => setSidebarHidden((hidden) => !hidden)}
            >
              <ToggleIcon aria-hidden="true" className="size-4" />
            </Button>
          ) : null}
        </div>
        <Link to="/notes" aria-label="Quorvi" className="flex items-center gap-2 font-semibold text-primary-text">
          <QuorviMark className="size-6" />
          <span aria-hidden="true">Quorvi</span>
        </Link>
        <div className="flex items-center justify-end">{pathname !== '/' ? recordAction : null}</div>
      </header>
      <AiConsentGate automatic />
      <DownloadFailedNotice />
      <div
        className={cn('grid', sidebarVisible ? 'grid-cols-[var(--sidebar-width)_minmax(0,1fr)]' : 'grid-cols-1')}
        style={sidebarVisible ? ({ '--sidebar-width': `${width}px` } as CSSProperties) : undefined}
      >
        {!frame.chatMode ? (
          <aside
            id="desktop-sidebar"
            hidden={sidebarHidden}
            className="sticky top-12 flex h-[calc(100vh-3rem)] flex-col border-r border-border bg-card"
          >
            <nav aria-label="Workspace" className="flex flex-col gap-1 p-3">
              <NavItem to={newNotePath()} current={pathname === '/'}>
                New Note
              </NavItem>
              <NavItem
                to="/notes"
                current={frame.notesArea && !frame.sharedLibrary && ownCollection === 'all'}
                onClick={() => setOwnCollection('all')}
              >
                My Notes
              </NavItem>
              <NavItem
                to="/notes?library=shared"
                current={frame.notesArea && frame.sharedLibrary && sharedCollection === 'all'}
                onClick={() => setSharedCollection('all')}
              >
                Shared with me
              </NavItem>
              <NavItem to="/workstreams" current={pathname.startsWith('/workstreams')}>
                Workstreams
              </NavItem>
            </nav>
            {frame.notesArea ? (
              <NoteSidebar
                key={frame.sharedLibrary ? 'shared' : 'own'}
                shared={frame.sharedLibrary}
                showNotes={frame.notesDetail}
                collection={currentCollection}
                onCollectionChange={setCurrentCollection}
              />
            ) : (
              <div className="min-h-0 flex-1" />
            )}
            <div className="flex flex-col gap-1 border-t border-border p-3">
              <NavItem to="/account" current={pathname === '/account'}>
                Account
              </NavItem>
              <UpdateIndicator />
            </div>
            <SidebarResizer width={width} setWidth={setWidth} />
          </aside>
        ) : null}
        <main className={cn('min-w-0', frame.workstreamReader && 'flex h-[calc(100vh-3rem)] flex-col overflow-hidden')}>
          <WorkspaceRoutes
            collection={currentCollection}
            onCollectionChange={setCurrentCollection}
            recordBanner={recordBanner}
          />
        </main>
      </div>
    </div>
  );
}
