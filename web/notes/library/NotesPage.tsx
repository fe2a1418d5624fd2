import { useQuery, useQueryClient } from '@tanstack/react-query';
import { MessageSquareText } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useSearchParams } from 'react-router';
import { useQuorviAuth } from '../../auth';
import { Button } from '../../kit';
import { listJobs } from '../endpoints';
import { notesQueryKeys } from '../queryKeys';
import type { Collection, Scope } from './collections';
import { NoteLibrary } from './NoteLibrary';
import { AskYourNotes, WorkstreamPicker } from './slots';

export interface NotesPageProps {
  collection: Collection;
  onCollectionChange: (collection: Collection) => void;
}

export const PANEL_START_WIDTH = 480;

export function allowedPanelWidth(windowWidth: number): number {
  return Math.max(360, Math.min(720, windowWidth - 304));
}

function useAllowedPanelWidth(): number {
  const [allowed, setAllowed] = useState(() => allowedPanelWidth(window.innerWidth));
  useEffect(() => {
    const onResize = () => setAllowed(allowedPanelWidth(window.innerWidth));
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return allowed;
}

export function NotesPage({ collection, onCollectionChange }: NotesPageProps) {
  const [searchParams] = useSearchParams();
  const scope: Scope = searchParams.get('library') === 'shared' ? 'shared' : 'own';
  const { userId, getToken } = useQuorviAuth();
  const client = useQueryClient();
  const jobs = useQuery({
    queryKey: notesQueryKeys.jobs(userId),
    queryFn: () => listJobs(getToken),
    enabled: Boolean(userId),
  });
  const completedJobs = (jobs.data?.jobs ?? []).filter((job) => job.status === 'completed');
  const [panelOpen, setPanelOpen] = useState(false);
  const [chosenWidth, setChosenWidth] = useState(PANEL_START_WIDTH);
  const allowedWidth = useAllowedPanelWidth();
  const [pickerJobIds, setPickerJobIds] = useState<string[] | null>(null);
  const [librarySelection, setLibrarySelection] = useState<string[]>([]);

  const askAvailable = AskYourNotes !== null && scope === 'own';
  const panelShown = askAvailable && panelOpen && jobs.isSuccess;
  const panelWidth = Math.min(chosenWidth, allowedWidth);

  const toolbarAction = askAvailable ? (
    <Button
      variant="secondary"
      size="sm"
      aria-pressed={panelOpen}
      disabled={completedJobs.length === 0}
      title={completedJobs.length === 0 ? 'Finish a note to ask about it here.' : undefined}
      onClick={() => setPanelOpen((open) => !open)}
    >
      <MessageSquareText aria-hidden="true" className="size-4" />
      Ask your notes
    </Button>
  ) : null;

  const closePicker = () => {
    setPickerJobIds(null);
    void client.invalidateQueries({ queryKey: ['note-library', userId] });
    void client.invalidateQueries({ queryKey: ['note-workstreams', userId] });
  };

  return (
    <div
      className={panelShown ? 'grid items-start' : undefined}
      style={panelShown ? { gridTemplateColumns: `minmax(0, 1fr) ${panelWidth}px` } : undefined}
    >
      <NoteLibrary
        key={`${scope}:${collection}`}
        scope={scope}
        collection={{ value: collection, onChange: onCollectionChange }}
        toolbarAction={toolbarAction}
        onAddToWorkstream={WorkstreamPicker ? setPickerJobIds : undefined}
        onSelectionChange={setLibrarySelection}
      />
      {AskYourNotes && jobs.isSuccess && scope === 'own' ? (
        <AskYourNotes
          completedJobs={completedJobs}
          open={panelShown}
          onClose={() => setPanelOpen(false)}
          width={panelWidth}
          maxWidth={allowedWidth}
          onWidthChange={setChosenWidth}
          librarySelection={librarySelection}
        />
      ) : null}
      {WorkstreamPicker && pickerJobIds ? <WorkstreamPicker jobIds={pickerJobIds} onClose={closePicker} /> : null}
    </div>
  );
}
