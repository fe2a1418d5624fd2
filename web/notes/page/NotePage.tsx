import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { ArrowLeft, FileText, MessageSquareText, RotateCw, SquarePlus } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState, type CSSProperties, type ReactNode } from 'react';
import { useLocation, useNavigate, useParams, useSearchParams } from 'react-router';
import { isApiRequestError } from '../../api';
import { useQuorviAuth } from '../../auth';
import { Button, ContentLoading, Separator, Tabs, TabsContent, TabsList, TabsTrigger, cn } from '../../kit';
import {
  dismissRecordingContext,
  getJob,
  getJobResults,
  getRecordingContext,
  refreshJob,
  saveRecordingContext,
} from '../endpoints';
import { FullNotes } from '../fullNotes/FullNotes';
import { queuedJob } from '../refresh/context';
import { forgetLatestJob, storeLatestJob, updateLatestJobStatus } from '../latestJob';
import { WorkstreamPicker } from '../library/slots';
import { MindMapView } from '../map/MindMapView';
import { notesQueryKeys } from '../queryKeys';
import { MatchHighlighter } from '../results/MatchHighlighter';
import { NoteHeader } from '../results/NoteHeader';
import { NoteResultView } from '../results/NoteResultView';
import { ReadingDetails } from '../results/ReadingDetails';
import { jobExtractionReport } from '../results/reading';
import { cleanDisplayText } from '../results/text';
import { TranscriptCard } from '../results/TranscriptCard';
import type { NoteResult } from '../results/types';
import { ShareDialog } from '../sharing/ShareDialog';
import type { Task } from '../tasks/types';
import type { Job } from '../types';
import {
  DEFAULT_PANEL_WIDTH,
  POLL_MS,
  currentMatch,
  errorMessage,
  initialTab,
  isNotCompleted,
  locationState,
  maxPanelWidth,
  noteTitle,
  overviewSections,
  retryable,
  type NoteTab,
} from './logic';
import { NoteSectionNav } from './NoteSectionNav';
import {
  DocumentPreview,
  ExportMenu,
  NoteQaPanel,
  NoteSourcesPanel,
  NoteWorkstreamStrip,
  RecordingContextPrompt,
  RecordingPlayer,
  RefreshNoteDialog,
  type RecordingContextStatus,
} from './slots';

function useMaxPanelWidth(): number {
  const [max, setMax] = useState(() => maxPanelWidth(window.innerWidth));
  useEffect(() => {
    const onResize = () => setMax(maxPanelWidth(window.innerWidth));
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return max;
}

function BackButton({ onBack }: { onBack: () => void }) {
  return (
    <Button variant="ghost" size="icon" aria-label="Back to Notes" title="Back to Notes" onClick={onBack} className="size-9 sm:size-9">
      <ArrowLeft aria-hidden="true" className="size-4" />
    </Button>
  );
}

const NO_CONTEXT: RecordingContextStatus = {
  recordingContext: null,
  includedUpdateAvailable: false,
  refreshFailure: null,
  prompt: { shouldShow: false },
};

/** One finished Note of the signed-in user, at /notes/:jobId. */
export function NotePage() {
  const { jobId = '' } = useParams();
  const location = useLocation();
  const navigate = useNavigate();
  const [searchParams, setSearchParams] = useSearchParams();
  const queryClient = useQueryClient();
  const { userId, getToken } = useQuorviAuth();
  const handedOver = locationState(location.state);
  const resultsKey = notesQueryKeys.jobResults(userId, jobId);

  const results = useQuery({
    queryKey: resultsKey,
    queryFn: () => getJobResults<NoteResult>(getToken, jobId),
    enabled: Boolean(userId && jobId),
    refetchInterval: (q) => (isNotCompleted(q.state.error) ? POLL_MS : false),
  });
  const notCompleted = isNotCompleted(results.error);
  const result = notCompleted ? undefined : results.data;

  const readiness = useQuery({
    queryKey: notesQueryKeys.jobResultsReadiness(userId, jobId),
    queryFn: async () => (await getJob(getToken, jobId)).job,
    enabled: Boolean(userId && jobId) && notCompleted,
    refetchOnMount: 'always',
    refetchInterval: (q) => (q.state.data?.status === 'completed' ? false : POLL_MS),
  });

  const toProcessing = useCallback(() => {
    void navigate(`/notes/${encodeURIComponent(jobId)}/processing`, { replace: true, state: location.state });
  }, [navigate, jobId, location.state]);

  const readyStatus = notCompleted ? readiness.data?.status : undefined;
  useEffect(() => {
    if (readyStatus && readyStatus !== 'completed') toProcessing();
  }, [readyStatus, toProcessing]);

  useEffect(() => {
    if (results.data?.job) storeLatestJob(results.data.job, userId);
  }, [results.data, userId]);

  const notFound = isApiRequestError(results.error) && results.error.code === 'NOT_FOUND';
  useEffect(() => {
    if (notFound) forgetLatestJob(jobId, userId);
  }, [notFound, jobId, userId]);

  const contextKey = notesQueryKeys.recordingContext(userId, jobId);
  const context = useQuery({
    queryKey: contextKey,
    queryFn: () => getRecordingContext<RecordingContextStatus>(getToken, jobId),
    enabled: Boolean(userId && result && result.job?.inputType === 'audio'),
  });

  const match = useMemo(() => currentMatch(handedOver, result?.job), [handedOver, result?.job]);
  const [tab, setTab] = useState<NoteTab>(() => initialTab(handedOver));
  const [sourceRevision, setSourceRevision] = useState(0);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [previewOpen, setPreviewOpen] = useState(false);
  const [retryOpen, setRetryOpen] = useState(false);
  const [editingPromptFor, setEditingPromptFor] = useState<string | null>(null);

  // Question panel
  const [panelOpen, setPanelOpen] = useState(false);
  const [chosenWidth, setChosenWidth] = useState(DEFAULT_PANEL_WIDTH);
  const maxWidth = useMaxPanelWidth();
  useEffect(() => setChosenWidth((width) => Math.min(width, maxWidth)), [maxWidth]);
  const panelWidth = Math.min(chosenWidth, maxWidth);
  const fullPage = searchParams.get('view') === 'chat';
  const panelVisible = Boolean(NoteQaPanel) && (panelOpen || fullPage);

  const setView = useCallback(
    (chat: boolean) => {
      setSearchParams(
        (params) => {
          const next = new URLSearchParams(params);
          if (chat) next.set('view', 'chat');
          else next.delete('view');
          return next;
        },
        { replace: true, state: location.state },
      );
    },
    [setSearchParams, location.state],
  );
  const closePanel = useCallback(() => {
    setPanelOpen(false);
    if (fullPage) setView(false);
  }, [fullPage, setView]);

  useEffect(() => {
    if (!panelVisible) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented) closePanel();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [panelVisible, closePanel]);

  const onTasksChange = useCallback(
    (tasks: Task[]) => {
      queryClient.setQueryData<NoteResult>(resultsKey, (old) => (old ? { ...old, tasks } : old));
    },
    [queryClient, userId, jobId],
  );

  const onRefreshQueued = useCallback(
    (job: Job) => {
      updateLatestJobStatus(job, userId);
      // The processing page reads this entry first: with the old "completed" job in it, it would
      // send the user straight back here before its own request returns.
      if (job && typeof job === 'object' && job.id === jobId) queryClient.setQueryData(notesQueryKeys.job(userId, jobId), job);
      void queryClient.invalidateQueries({ queryKey: ['billing-me', userId] });
      void queryClient.invalidateQueries({ queryKey: contextKey });
      void queryClient.invalidateQueries({ queryKey: notesQueryKeys.job(userId, jobId), refetchType: 'none' });
      void queryClient.invalidateQueries({ queryKey: resultsKey, refetchType: 'none' });
      toProcessing();
    },
    [queryClient, userId, jobId, toProcessing],
  );

  const saveContext = useMutation({
    mutationFn: async (input: { people?: string; additionalContext?: string; expectedGenerationCost: number }) =>
      queuedJob(await saveRecordingContext(getToken, jobId, input)),
    onSuccess: (job) => onRefreshQueued(job),
    onError: () => void context.refetch(),
  });
  const dismissContext = useMutation({
    mutationFn: () => dismissRecordingContext(getToken, jobId),
    onSuccess: () => {
      setEditingPromptFor(null);
      queryClient.setQueryData<RecordingContextStatus>(contextKey, (old) => ({
        ...(old ?? NO_CONTEXT),
        prompt: { shouldShow: false },
      }));
    },
  });
  const retryUpdate = useMutation({
    mutationFn: async () => {
      const saved = context.data?.recordingContext;
      if (saved) {
        return queuedJob(
          await saveRecordingContext(getToken, jobId, {
            expectedGenerationCost: 0,
            people: typeof saved.people === 'string' ? saved.people : undefined,
            additionalContext: typeof saved.additionalContext === 'string' ? saved.additionalContext : undefined,
          }),
        );
      }
      return queuedJob(await refreshJob(getToken, jobId));
    },
    onSuccess: (job) => {
      setRetryOpen(false);
      onRefreshQueued(job);
    },
    onError: () => void context.refetch(),
  });

  const onBack = () => {
    const key = handedOver.libraryReturnKey;
    if (key && queryClient.getQueryData(['note-library-navigation', userId, undefined, key]) !== undefined) {
      void navigate(-1);
      return;
    }
    void navigate('/notes');
  };

  // ---- States before the Note is shown ----

  if (!result) {
    const failed = results.isError && !notCompleted;
    return (
      <div className="mx-auto flex w-full max-w-6xl flex-col gap-5 px-6 py-6">
        <div className="flex items-center gap-2">
          <BackButton onBack={onBack} />
          <h1 className="text-xl font-semibold text-primary-text">Analysis note</h1>
        </div>
        {failed ? (
          <div role="alert" className="flex flex-col items-start gap-3 rounded-lg border border-danger-border bg-danger-surface p-5 text-danger-text">
            <div>
              <p className="font-semibold">Results unavailable</p>
              <p className="mt-1 text-sm text-danger-strong">{errorMessage(results.error)}</p>
            </div>
            {retryable(results.error) ? (
              <Button variant="secondary" disabled={results.isFetching} onClick={() => void results.refetch()}>
                <RotateCw aria-hidden="true" className="size-4" />
                Try again
              </Button>
            ) : null}
          </div>
        ) : (
          <div className="rounded-lg border border-border bg-card p-6">
            <ContentLoading label="Loading results" shape="chapters" />
          </div>
        )}
      </div>
    );
  }

  // ---- The Note ----

  const { job } = result;
  const title = noteTitle(result, cleanDisplayText);
  const report = jobExtractionReport(result);
  const tasks = Array.isArray(result.tasks) ? result.tasks : [];
  const originalText = typeof result.transcript?.fullText === 'string' ? result.transcript.fullText : '';
  const status = context.data;
  const showPrompt =
    Boolean(RecordingContextPrompt) && Boolean(status) && (status!.prompt?.shouldShow === true || editingPromptFor === jobId);
  const showFailureNotice = Boolean(job.errorMessage) && Boolean(status?.refreshFailure);
  const included = status?.refreshFailure === 'saved' && status?.includedUpdateAvailable === true;

  const headerActions = (
    <div className="flex flex-wrap items-center gap-1">
      {WorkstreamPicker ? (
        <Button variant="ghost" size="icon" className="size-9 text-muted-text sm:size-9" aria-label="Add to Workstream" title="Add to Workstream" onClick={() => setPickerOpen(true)}>
          <SquarePlus aria-hidden="true" className="size-4" />
        </Button>
      ) : null}
      {ExportMenu ? <ExportMenu result={result} /> : null}
      <ShareDialog jobId={job.id} />
      {DocumentPreview && report?.unit === 'page' ? (
        <Button variant="ghost" size="icon" className="size-9 text-muted-text sm:size-9" aria-label="Preview original document" title="Preview original document" onClick={() => setPreviewOpen(true)}>
          <FileText aria-hidden="true" className="size-4" />
        </Button>
      ) : null}
      {tab !== 'transcript' ? <ReadingDetails report={report} /> : null}
      {NoteQaPanel ? (
        <Button
          variant={panelVisible ? 'teal' : 'secondary'}
          size="sm"
          aria-pressed={panelVisible}
          onClick={() => (panelVisible ? closePanel() : setPanelOpen(true))}
        >
          <MessageSquareText aria-hidden="true" className="size-4" />
          Ask this note
        </Button>
      ) : null}
    </div>
  );

  const plainHeader = <NoteHeader title={job.title ?? result.summary?.title} mode={job.mode} timestamp={job.updatedAt} actions={headerActions} />;
  const mapKey = match?.fingerprint ?? 'none';
  const Player = RecordingPlayer;
  const Sources = NoteSourcesPanel;
  const Strip = NoteWorkstreamStrip;

  const page = (
    <div className="flex min-w-0 flex-col gap-5">
      <div className="flex items-center gap-2">
        <BackButton onBack={onBack} />
      </div>
      {showPrompt && RecordingContextPrompt ? (
        <RecordingContextPrompt
          mode={job.mode}
          context={status!.recordingContext}
          included={Boolean(status!.includedUpdateAvailable)}
          submitting={saveContext.isPending}
          dismissing={dismissContext.isPending}
          error={saveContext.error ?? dismissContext.error}
          onSubmit={(input) => saveContext.mutate(input)}
          onDismiss={() => dismissContext.mutate()}
          onEdit={() => setEditingPromptFor(jobId)}
        />
      ) : null}
      {showFailureNotice && RefreshNoteDialog ? (
        <div role="status" className="flex flex-wrap items-center gap-3 rounded-lg border border-warning bg-warning-surface px-4 py-3 text-sm text-warning-text">
          <p className="min-w-0 flex-1">Context was {status!.refreshFailure}, but the note was not updated.</p>
          <Button variant="secondary" size="sm" disabled={retryUpdate.isPending} onClick={() => setRetryOpen(true)}>
            {retryUpdate.isPending ? 'Trying again' : 'Try update again'}
          </Button>
        </div>
      ) : null}
      <Tabs value={tab} onValueChange={(value) => setTab(value as NoteTab)} className="flex min-w-0 flex-col gap-5">
        <TabsList aria-label="Note views" className="max-w-full self-start overflow-x-auto">
          <TabsTrigger value="overview">Overview</TabsTrigger>
          <TabsTrigger value="full-notes">Full notes</TabsTrigger>
          <TabsTrigger value="transcript">Transcript</TabsTrigger>
          <TabsTrigger value="mind-map">Mind Map</TabsTrigger>
          {Sources ? <TabsTrigger value="sources">Sources</TabsTrigger> : null}
        </TabsList>
        <MatchHighlighter tab={tab} match={match}>
          {/* The rail goes by the column's own width, which the question panel narrows. */}
          <TabsContent value="overview" className="@container">
            <div className="grid gap-8 @4xl:grid-cols-[12rem_minmax(0,1fr)]">
              <NoteSectionNav items={overviewSections(job)} label="Overview contents" className="hidden self-start @4xl:sticky @4xl:top-24 @4xl:block" />
              <NoteResultView
                result={result}
                match={match}
                onTasksChange={onTasksChange}
                headerActions={headerActions}
                recording={Player ? <Player jobId={job.id} /> : null}
                renderMap={(slot) => <MindMapView key={mapKey} {...slot} />}
              />
            </div>
          </TabsContent>
          <TabsContent value="full-notes" className="flex flex-col gap-5">
            {plainHeader}
            <FullNotes
              jobId={job.id}
              onAddSources={Sources ? () => setTab('sources') : undefined}
              sourceRevision={sourceRevision}
              originalText={originalText}
              mode={job.mode}
              tasks={tasks}
              onTasksChange={onTasksChange}
            />
          </TabsContent>
          <TabsContent value="transcript" className="flex flex-col gap-5">
            {plainHeader}
            <TranscriptCard transcript={result.transcript} expanded match={match} report={report} markdown={job.inputType === 'document'} />
          </TabsContent>
          <TabsContent value="mind-map" className="flex flex-col gap-5">
            {plainHeader}
            <MindMapView key={mapKey} mindMap={result.mindMap} match={match} />
          </TabsContent>
          {Sources ? (
            <TabsContent value="sources" className="flex flex-col gap-5">
              {plainHeader}
              <Sources
                jobId={job.id}
                inputType={job.inputType}
                mode={job.mode}
                onSourcesChange={() => setSourceRevision((n) => n + 1)}
                onRefreshQueued={onRefreshQueued}
              />
            </TabsContent>
          ) : null}
        </MatchHighlighter>
      </Tabs>
      {Strip ? (
        <>
          {tab === 'sources' ? <Separator /> : null}
          <Strip jobId={job.id} />
        </>
      ) : null}
    </div>
  );

  const Panel = NoteQaPanel;
  const panel: ReactNode = Panel ? (
    <Panel
      key={sourceRevision}
      displayMode={fullPage ? 'page' : 'panel'}
      open={panelVisible}
      jobId={job.id}
      noteTitle={title}
      onClose={closePanel}
      onDisplayModeChange={(mode) => {
        setPanelOpen(true);
        setView(mode === 'page');
      }}
      width={panelWidth}
      maxWidth={maxWidth}
      onWidthChange={(width) => setChosenWidth(Math.min(width, maxWidth))}
    />
  ) : null;

  const pagePanel = fullPage && panelVisible;
  return (
    <>
      <div
        className={cn(
          pagePanel
            ? 'flex h-[calc(100dvh-3rem)] min-h-0 w-full'
            : panelVisible
              ? 'grid w-full gap-6 px-6 py-6 lg:grid-cols-[minmax(0,1fr)_var(--note-panel-width)]'
              : 'mx-auto w-full max-w-6xl px-6 py-6',
        )}
        style={panelVisible && !pagePanel ? ({ '--note-panel-width': `${panelWidth}px` } as CSSProperties) : undefined}
      >
        {pagePanel ? null : page}
        {panel}
      </div>
      {WorkstreamPicker && pickerOpen ? (
        <WorkstreamPicker
          jobIds={[job.id]}
          onClose={() => {
            setPickerOpen(false);
            void queryClient.invalidateQueries({ queryKey: ['note-workstreams', userId] });
            void queryClient.invalidateQueries({ queryKey: ['note-library', userId] });
          }}
        />
      ) : null}
      {DocumentPreview ? (
        <DocumentPreview open={previewOpen} title="Original document" onClose={() => setPreviewOpen(false)} jobId={job.id} extractedText={originalText} />
      ) : null}
      {RefreshNoteDialog ? (
        <RefreshNoteDialog
          open={retryOpen}
          onClose={() => setRetryOpen(false)}
          onConfirm={() => retryUpdate.mutate()}
          pending={retryUpdate.isPending}
          error={retryUpdate.error}
          included={included}
        />
      ) : null}
    </>
  );
}
