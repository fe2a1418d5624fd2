import { useQuery } from '@tanstack/react-query';
import { ArrowLeft, FileText, MessageSquareText } from 'lucide-react';
import { useEffect, useState, type CSSProperties } from 'react';
import { Link, useParams, useSearchParams } from 'react-router';
import { AiConsentGate } from '../../account/AiConsentGate';
import { isApiRequestError } from '../../api';
import { useQuorviAuth } from '../../auth';
import { Button, ContentLoading, Tabs, TabsContent, TabsList, TabsTrigger, cn } from '../../kit';
import { downloadSharedNoteDocument, getSharedNote, getSharedNoteSource } from '../endpoints';
import { ExportMenu } from '../export/ExportMenu';
import { FullNotesReading } from '../fullNotes/FullNotesReading';
import { MindMapView } from '../map/MindMapView';
import { NoteSectionNav } from '../page/NoteSectionNav';
import { overviewSections } from '../page/logic';
import { RecordingPlayer } from '../player/RecordingPlayer';
import { NoteQaPanel } from '../questions/NoteQaPanel';
import { notesQueryKeys } from '../queryKeys';
import { MatchHighlighter } from '../results/MatchHighlighter';
import { NoteResultView } from '../results/NoteResultView';
import { jobExtractionReport } from '../results/reading';
import { cleanDisplayText } from '../results/text';
import { TranscriptCard } from '../results/TranscriptCard';
import type { SearchMatch } from '../results/types';
import { clearSharedNotePassage, readSharedNotePassage } from '../sharedPassage';
import { DocumentPreview } from '../sources/DocumentPreview';
import { SourceIcon } from '../sources/SourceCard';
import type { DocumentProvider } from '../sources/types';
import {
  QA_MAX_WIDTH,
  QA_START_WIDTH,
  passageMatch,
  tabForMatch,
  type SharedNoteRecord,
  type SharedNoteSource,
  type SharedTab,
} from './sharedNote';

type OpenDocument = { kind: 'original' } | { kind: 'source'; id: string } | null;

/** The route's page: every token gets a page of its own. */
export function SharedNotePage() {
  const { token = '' } = useParams();
  return <SharedNote key={token} token={token} />;
}

function Unavailable({
  error,
  signedIn,
  onSwitch,
  onRetry,
  retrying,
}: {
  error: unknown;
  signedIn: boolean;
  onSwitch: () => void;
  onRetry: () => void;
  retrying: boolean;
}) {
  const message = error instanceof Error && error.message ? error.message : 'Ask the owner for access.';
  const canRetry = isApiRequestError(error) && error.status !== 404;
  return (
    <div className="mx-auto w-full max-w-xl px-6 py-16">
      <section role="alert" className="rounded-lg border border-border bg-card p-6 text-center shadow-sm">
        <h1 className="text-lg font-semibold text-primary-text">Shared Note unavailable</h1>
        <p className="mt-2 text-sm text-secondary-text">{message}</p>
        <div className="mt-5 flex flex-wrap justify-center gap-2">
          {signedIn ? (
            <Button variant="secondary" onClick={onSwitch}>
              Switch account
            </Button>
          ) : null}
          {canRetry ? (
            <Button variant="teal" disabled={retrying} onClick={onRetry}>
              Try again
            </Button>
          ) : null}
        </div>
        {signedIn ? (
          <Link to="/notes?library=shared" className="mt-4 inline-block text-sm font-medium text-insight-text hover:underline">
            Back to Shared with me
          </Link>
        ) : null}
      </section>
    </div>
  );
}

function SharedNote({ token }: { token: string }) {
  const session = useQuorviAuth();
  const { userId, getToken, isLoaded, isSignedIn } = session;
  const [searchParams, setSearchParams] = useSearchParams();
  // Read once for this token; storage that cannot be read counts as empty.
  const [passage] = useState(() => readSharedNotePassage<SearchMatch>({ token }));
  useEffect(() => {
    if (passage) clearSharedNotePassage();
  }, [passage]);
  const [chosenTab, setChosenTab] = useState<SharedTab | null>(null);
  const [openDocument, setOpenDocument] = useState<OpenDocument>(null);
  const [displayMode, setDisplayMode] = useState<'panel' | 'page'>('panel');
  const [panelWidth, setPanelWidth] = useState(QA_START_WIDTH);

  const query = useQuery({
    queryKey: notesQueryKeys.sharedNote(userId, token),
    queryFn: () => getSharedNote<SharedNoteRecord>(getToken, token),
    enabled: isLoaded,
    retry: false,
    gcTime: 0,
    refetchOnMount: 'always',
    refetchOnWindowFocus: false,
  });

  if (!isLoaded || query.isPending) {
    return (
      <div className="mx-auto w-full max-w-6xl px-6 py-6">
        <ContentLoading label="Opening shared Note" />
      </div>
    );
  }
  const record = query.data;
  if (query.isError || !record?.result) {
    return (
      <Unavailable
        error={query.error}
        signedIn={isSignedIn}
        onSwitch={() => void session.signOut()}
        onRetry={() => void query.refetch()}
        retrying={query.isFetching}
      />
    );
  }

  const { result } = record;
  const job = result.job;
  const match = passageMatch(passage, userId, job.updatedAt);
  const tab = chosenTab ?? tabForMatch(match);
  const asking = searchParams.get('ask') === '1';
  const panelOpen = asking && isSignedIn;
  const pagePanel = panelOpen && displayMode === 'page';
  const sources = Array.isArray(record.sources) ? record.sources : [];
  const report = jobExtractionReport(result);
  const title = cleanDisplayText(job.title, '') || cleanDisplayText(result.summary?.title, '') || 'Untitled note';
  const mapKey = match?.fingerprint ?? 'map';

  const toggleAsk = () => {
    if (asking) setSearchParams(new URLSearchParams(), { replace: true });
    else {
      const next = new URLSearchParams(searchParams);
      next.set('ask', '1');
      setSearchParams(next, { replace: true });
    }
  };
  const closePanel = () => {
    setDisplayMode('panel');
    setSearchParams(new URLSearchParams(), { replace: true });
  };

  const provider = (open: OpenDocument): { provider: DocumentProvider; title: string; text?: string } | null => {
    if (open?.kind === 'original') {
      return {
        title: 'Original document',
        text: result.transcript?.fullText,
        provider: {
          id: 'original',
          mimeType: 'application/pdf',
          status: 'ready',
          loadOriginal: (signal) => downloadSharedNoteDocument(getToken, token, undefined, signal),
          loadText: async () => ({ source: { text: result.transcript?.fullText ?? '', status: 'ready' } }),
        },
      };
    }
    if (open?.kind === 'source') {
      const source = sources.find((s) => s.id === open.id);
      if (!source) return null;
      return {
        title: source.title || 'Original document',
        provider: {
          id: source.id,
          mimeType: source.mimeType || 'text/plain',
          status: 'ready',
          loadOriginal: (signal) => downloadSharedNoteDocument(getToken, token, source.id, signal),
          loadText: async () => {
            const { source: loaded } = await getSharedNoteSource<{ text: string | null; status: string }>(
              getToken,
              token,
              source.id,
            );
            return { source: { text: loaded?.text ?? null, status: loaded?.status ?? 'ready' } };
          },
        },
      };
    }
    return null;
  };
  const preview = provider(openDocument);

  const header = (
    <div className="flex flex-col gap-3">
      {isSignedIn ? (
        <Link
          to="/notes?library=shared"
          className="inline-flex items-center gap-1.5 self-start text-sm font-medium text-secondary-text hover:text-primary-text"
        >
          <ArrowLeft aria-hidden="true" className="size-4" />
          Back to Shared with me
        </Link>
      ) : null}
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-sm font-semibold uppercase tracking-wide text-insight-text">Shared Note</h1>
          <p className="text-xs text-muted-text">Read only</p>
        </div>
        <div className="flex items-center gap-2">
          <Button variant={asking ? 'default' : 'secondary'} size="sm" aria-expanded={asking} onClick={toggleAsk}>
            <MessageSquareText aria-hidden="true" className="size-4" /> Ask this Note
          </Button>
          <ExportMenu result={result} />
        </div>
      </div>
    </div>
  );

  const sourceRow = (key: string, label: string, icon: { type?: string; mimeType?: string | null }, onOpen: () => void, buttonLabel: string) => (
    <li key={key} className="flex items-center justify-between gap-3 rounded-lg border border-border bg-card px-4 py-3">
      <span className="flex min-w-0 items-center gap-2">
        <SourceIcon source={icon} />
        <span className="truncate text-sm font-medium text-primary-text">{label}</span>
      </span>
      <Button variant="secondary" size="sm" aria-label={buttonLabel} onClick={onOpen}>
        <FileText aria-hidden="true" className="size-4" />
        Open
      </Button>
    </li>
  );

  const content = (
    <div className="flex min-w-0 flex-col gap-5">
      {header}
      {asking && !isSignedIn ? (
        <section className="rounded-lg border border-insight-border bg-soft-teal/60 p-4">
          <h2 className="text-sm font-semibold text-primary-text">Sign in to ask this Note</h2>
          <p className="mt-1 text-sm text-secondary-text">Answers use your account’s assistant credits.</p>
        </section>
      ) : null}
      <Tabs value={tab} onValueChange={(value) => setChosenTab(value as SharedTab)} className="flex min-w-0 flex-col gap-5">
        <TabsList aria-label="Note views" className="self-start overflow-x-auto">
          <TabsTrigger value="overview">Overview</TabsTrigger>
          {record.reading ? <TabsTrigger value="full-notes">Full notes</TabsTrigger> : null}
          <TabsTrigger value="transcript">Transcript</TabsTrigger>
          <TabsTrigger value="mind-map">Mind Map</TabsTrigger>
          <TabsTrigger value="sources">Sources</TabsTrigger>
        </TabsList>
        <MatchHighlighter tab={tab} match={match}>
          <TabsContent value="overview">
            <div className="grid gap-8 xl:grid-cols-[12rem_minmax(0,1fr)]">
              <NoteSectionNav items={overviewSections(job)} label="Overview contents" className="hidden self-start xl:sticky xl:top-24 xl:block" />
              <NoteResultView
                result={result}
                match={match}
                shared={{
                  recording: record.recording ? (
                    <RecordingPlayer jobId={job.id} shared={{ token, durationMs: record.recording.durationMs }} />
                  ) : null,
                }}
                renderMap={(slot) => <MindMapView key={mapKey} {...slot} />}
              />
            </div>
          </TabsContent>
          {record.reading ? (
            <TabsContent value="full-notes">
              <FullNotesReading
                key={record.reading.id}
                reading={record.reading}
                reload={async () => (await query.refetch()).data?.reading ?? null}
                jobId={job.id}
                mode={job.mode}
                tasks={Array.isArray(result.tasks) ? result.tasks : []}
                shareToken={token}
                originalText={result.transcript?.fullText ?? ''}
              />
            </TabsContent>
          ) : null}
          <TabsContent value="transcript">
            <TranscriptCard transcript={result.transcript} expanded match={match} report={report} markdown={job.inputType === 'document'} />
          </TabsContent>
          <TabsContent value="mind-map">
            <MindMapView key={mapKey} mindMap={result.mindMap} match={match} />
          </TabsContent>
          <TabsContent value="sources">
            {record.originalPdf || sources.length > 0 ? (
              <ul aria-label="Supporting sources" className="flex flex-col gap-2">
                {record.originalPdf
                  ? sourceRow('original', 'Open original PDF', { type: 'document', mimeType: 'application/pdf' }, () => setOpenDocument({ kind: 'original' }), 'Open original PDF')
                  : null}
                {sources.map((source: SharedNoteSource) =>
                  sourceRow(source.id, source.title, { type: 'document', mimeType: source.mimeType }, () => setOpenDocument({ kind: 'source', id: source.id }), `Open ${source.title}`),
                )}
              </ul>
            ) : (
              <p className="rounded-lg border border-dashed border-border px-4 py-8 text-center text-sm text-muted-text">
                No supporting sources.
              </p>
            )}
          </TabsContent>
        </MatchHighlighter>
      </Tabs>
      {!isSignedIn ? (
        <Link to="/?new=1" className="self-center text-sm font-medium text-insight-text hover:underline">
          Create your own Note
        </Link>
      ) : null}
    </div>
  );

  return (
    <>
      <div
        className={cn(
          pagePanel
            ? 'flex h-[calc(100dvh-3rem)] min-h-0 w-full'
            : panelOpen
              ? 'grid w-full gap-6 px-6 py-6 lg:grid-cols-[minmax(0,1fr)_var(--note-panel-width)]'
              : 'mx-auto w-full max-w-6xl px-6 py-6',
        )}
        style={panelOpen && !pagePanel ? ({ '--note-panel-width': `${panelWidth}px` } as CSSProperties) : undefined}
      >
        {pagePanel ? null : content}
        {panelOpen ? (
          <>
            <AiConsentGate automatic />
            <NoteQaPanel
              displayMode={displayMode}
              open
              jobId={job.id}
              shareToken={token}
              noteTitle={title}
              onClose={closePanel}
              onDisplayModeChange={setDisplayMode}
              width={Math.min(panelWidth, QA_MAX_WIDTH)}
              maxWidth={QA_MAX_WIDTH}
              onWidthChange={(width) => setPanelWidth(Math.min(width, QA_MAX_WIDTH))}
            />
          </>
        ) : null}
      </div>
      {preview ? (
        <DocumentPreview
          jobId={job.id}
          provider={preview.provider}
          title={preview.title}
          text={preview.text}
          onClose={() => setOpenDocument(null)}
        />
      ) : null}
    </>
  );
}
