import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useQuorviAuth } from '../../auth';
import { Button, Modal, Tabs, TabsContent, TabsList, TabsTrigger } from '../../kit';
import { downloadOriginalDocument, getJobSource } from '../endpoints';
import { notesQueryKeys } from '../queryKeys';
import { NoteMarkdown } from '../results/NoteMarkdown';
import { isPdf, isReading, rendersMarkdown } from './format';
import { PdfView } from './PdfView';
import type { DocumentProvider, NoteSource } from './types';

export const SOURCE_REFETCH_MS = 1_500;

export interface DocumentPreviewProps {
  jobId: string;
  /** One of the Note's sources; without it and without a provider, the Note's own original. */
  source?: NoteSource | null;
  provider?: DocumentProvider | null;
  title: string;
  /** Extracted text already known to the caller. */
  text?: string | null;
  onClose: () => void;
}

function messageOf(error: unknown): string {
  return error instanceof Error && error.message ? error.message : 'Something went wrong.';
}

function LoadError({ error, onRetry }: { error: unknown; onRetry: () => void }) {
  return (
    <div role="alert" className="flex flex-col items-start gap-2 rounded-md border border-danger-border bg-danger-surface p-3 text-sm text-danger-text">
      <p>{messageOf(error)}</p>
      <Button variant="secondary" size="sm" onClick={onRetry}>
        Try again
      </Button>
    </div>
  );
}

function OriginalTab({ jobId, sourceId, provider }: { jobId: string; sourceId?: string; provider?: DocumentProvider | null }) {
  const { userId, getToken } = useQuorviAuth();
  const original = useQuery({
    queryKey: notesQueryKeys.originalDocument(userId, jobId, provider ? provider.id : sourceId),
    queryFn: ({ signal }) =>
      provider ? provider.loadOriginal(signal) : downloadOriginalDocument(getToken, jobId, sourceId, signal),
    retry: false,
    staleTime: Number.POSITIVE_INFINITY,
    gcTime: 0,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
  });
  if (original.isPending) {
    return (
      <p role="status" className="py-10 text-center text-sm text-muted-text">
        Opening document…
      </p>
    );
  }
  if (original.isError) return <LoadError error={original.error} onRetry={() => void original.refetch()} />;
  return <PdfView blob={original.data} />;
}

function ExtractedText({
  jobId,
  source,
  provider,
  text,
  mimeType,
}: {
  jobId: string;
  source?: NoteSource | null;
  provider?: DocumentProvider | null;
  text?: string | null;
  mimeType: string | null;
}) {
  const { getToken } = useQuorviAuth();
  const id = provider?.id ?? source?.id;
  const known = typeof text === 'string' && text !== '';
  const loaded = useQuery({
    queryKey: notesQueryKeys.jobSource(jobId, id ?? ''),
    queryFn: async () =>
      provider
        ? (await provider.loadText()).source
        : (await getJobSource<NoteSource>(getToken, jobId, id!)).source,
    enabled: Boolean(id) && !known,
    retry: false,
    refetchInterval: (query) => {
      const data = query.state.data as { status?: string } | undefined;
      return data && isReading({ status: data.status ?? '' }) ? SOURCE_REFETCH_MS : false;
    },
  });
  const shown = known ? text : loaded.data?.text;
  const status = known ? 'ready' : (loaded.data?.status ?? source?.status ?? provider?.status ?? '');

  if (!known && id && loaded.isPending) {
    return (
      <p role="status" className="py-10 text-center text-sm text-muted-text">
        Loading extracted text…
      </p>
    );
  }
  if (!known && loaded.isError) return <LoadError error={loaded.error} onRetry={() => void loaded.refetch()} />;
  if (typeof shown !== 'string' || shown.trim() === '') {
    return (
      <p className="py-10 text-center text-sm text-muted-text">
        {status === 'failed'
          ? 'Reading failed. Open Details to retry the saved document.'
          : 'Extracted text will appear when reading finishes.'}
      </p>
    );
  }
  return (
    <div className="max-h-[65vh] min-h-[16rem] overflow-y-auto rounded-md border border-border bg-card p-4">
      {rendersMarkdown(mimeType) ? (
        <NoteMarkdown markdown={shown} />
      ) : (
        <p className="whitespace-pre-wrap break-words text-sm text-primary-text">{shown}</p>
      )}
    </div>
  );
}

export function DocumentPreview({ jobId, source, provider, title, text, onClose }: DocumentPreviewProps) {
  const mimeType = provider?.mimeType ?? source?.mimeType ?? (source || provider ? null : 'application/pdf');
  const ownOriginal = !source && !provider;
  const withOriginal = ownOriginal || isPdf({ mimeType });
  const [tab, setTab] = useState<'original' | 'text'>('original');
  const textView = <ExtractedText jobId={jobId} source={source} provider={provider} text={text} mimeType={mimeType} />;

  return (
    <Modal open title={title} closeLabel="Close document preview" onClose={onClose} className="max-w-[min(64rem,calc(100vw-2rem))]">
      {withOriginal ? (
        <Tabs value={tab} onValueChange={(value) => setTab(value as 'original' | 'text')}>
          <TabsList aria-label="Document view">
            <TabsTrigger value="original">Original</TabsTrigger>
            <TabsTrigger value="text">Extracted text</TabsTrigger>
          </TabsList>
          <TabsContent value="original" className="mt-3">
            {tab === 'original' ? (
              <OriginalTab jobId={jobId} sourceId={ownOriginal ? undefined : source?.id} provider={provider} />
            ) : null}
          </TabsContent>
          <TabsContent value="text" className="mt-3">
            {tab === 'text' ? textView : null}
          </TabsContent>
        </Tabs>
      ) : (
        textView
      )}
    </Modal>
  );
}
