import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { ArrowRight, LoaderCircle } from 'lucide-react';
import { useEffect, useId, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { useBilling } from '../../account';
import { useQuorviAuth } from '../../auth';
import { Button, Card, ErrorAlert, Separator, cn } from '../../kit';
import { estimateCredits, getUploadConfig, uploadAudio, uploadDocument, uploadText } from '../endpoints';
import { readLatestJob, storeLatestJob, type LatestJob } from '../latestJob';
import { notesQueryKeys } from '../queryKeys';
import type { Job, NoteMode } from '../types';
import {
  CHECKING_CREDITS,
  ESTIMATE_FAILED,
  OFFICE_NOTE,
  creditPrices,
  creditsRemaining,
  usesCredits,
} from './credits';
import { DropZone } from './DropZone';
import { LatestJobCard } from './LatestJobCard';
import {
  audioLimitError,
  documentLimitError,
  sizeLabel,
  textLimitError,
  textTooLong,
  withinLimit,
} from './limits';
import { AUDIO_ACCEPT, DOCUMENT_ACCEPT, INTAKE_SOURCES, type IntakeSource } from './modes';
import { ModePicker } from './ModePicker';

export const ESTIMATE_DELAY_MS = 500;
const ESTIMATE_STALE_MS = 60_000;

function useDelayed<T>(value: T, delayMs: number): T {
  const [delayed, setDelayed] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setDelayed(value), delayMs);
    return () => clearTimeout(timer);
  }, [value, delayMs]);
  return delayed;
}

function messageOf(error: unknown): string {
  return error instanceof Error && error.message ? error.message : 'Something went wrong.';
}

function withHint(hint: string, limit: number | undefined): string {
  const label = sizeLabel(limit);
  return label ? `${hint} · ${label}` : hint;
}

type Payload =
  | { source: 'audio'; file: File; mode: NoteMode }
  | { source: 'document'; file: File; mode: NoteMode }
  | { source: 'text'; text: string; mode: NoteMode };

export function NoteIntake({ captureAction }: { captureAction?: ReactNode }) {
  const { userId, getToken, isLoaded } = useQuorviAuth();
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const billing = useBilling();
  const config = useQuery({ queryKey: notesQueryKeys.uploadConfig(), queryFn: getUploadConfig });
  const limits = config.data?.limits;

  const [source, setSource] = useState<IntakeSource>('audio');
  const [mode, setMode] = useState<NoteMode>('general');
  const [audioFile, setAudioFile] = useState<File | null>(null);
  const [documentFile, setDocumentFile] = useState<File | null>(null);
  const [text, setText] = useState('');
  const [localError, setLocalError] = useState('');
  const [latestJob, setLatestJob] = useState<LatestJob | null>(() => readLatestJob(userId));
  const estimatedText = useDelayed(text.trim(), ESTIMATE_DELAY_MS);
  const sourceGroup = useId();
  const textId = useId();

  const upload = useMutation({
    mutationFn: async (payload: Payload): Promise<{ job: Job }> => {
      if (payload.source === 'audio') return uploadAudio(getToken, payload.file, payload.mode);
      if (payload.source === 'document') return uploadDocument(getToken, payload.file, payload.mode);
      return uploadText(getToken, payload.text, payload.mode);
    },
    onSuccess: ({ job }, payload) => {
      storeLatestJob(job, userId, payload.source === 'audio' ? payload.file.size : undefined);
      setLatestJob(readLatestJob(userId));
      // Marked stale only: a refetch now would make the home route redirect to the library
      // before the processing page opens. The lists reload when they are next shown.
      void queryClient.invalidateQueries({ queryKey: notesQueryKeys.roots.jobs(userId), refetchType: 'none' });
      void queryClient.invalidateQueries({ queryKey: notesQueryKeys.roots.library(userId), refetchType: 'none' });
      void navigate(`/notes/${encodeURIComponent(job.id)}/processing`);
    },
  });
  const uploading = upload.isPending;

  const textWanted = source === 'transcriptDocument';
  const tooLong = textTooLong(text, limits?.textMaxCharacters);
  const estimateInput: File | string | null = documentFile ?? (estimatedText !== '' ? estimatedText : null);
  const estimate = useQuery({
    queryKey: notesQueryKeys.intakeCreditQuote(
      documentFile?.name ?? '',
      documentFile?.size ?? 0,
      documentFile?.lastModified ?? 0,
      estimatedText,
    ),
    queryFn: () => estimateCredits(getToken, estimateInput!),
    // Text over the limit cannot be sent, so it is not worth a quote.
    enabled: textWanted && estimateInput !== null && (documentFile !== null || !textTooLong(estimatedText, limits?.textMaxCharacters)),
    retry: false,
    staleTime: ESTIMATE_STALE_MS,
  });
  const estimateIsCurrent = documentFile !== null || estimatedText === text.trim();
  const estimateReady = estimateIsCurrent && estimate.data !== undefined && !estimate.isFetching;

  const audioFits = audioFile !== null && withinLimit(audioFile.size, limits?.audioMaxBytes);
  const documentFits = documentFile !== null && withinLimit(documentFile.size, limits?.documentMaxBytes);
  const valid =
    source === 'audio' ? audioFits : documentFile !== null ? documentFits : text.trim() !== '' && !tooLong;

  let limitError = '';
  if (source === 'audio') {
    if (audioFile && !audioFits) limitError = audioLimitError(limits?.audioMaxBytes);
  } else if (documentFile) {
    if (!documentFits) limitError = documentLimitError(limits?.documentMaxBytes);
  } else if (tooLong) {
    limitError = textLimitError(limits!.textMaxCharacters!);
  }
  const errorText = limitError || localError || (upload.isError ? messageOf(upload.error) : '');
  const canCreate = valid && !uploading && isLoaded && (source === 'audio' || estimateReady);

  const chooseSource = (next: IntakeSource) => {
    setSource(next);
    setLocalError('');
    upload.reset();
  };

  const chooseAudio = (file: File) => {
    upload.reset();
    if (!withinLimit(file.size, limits?.audioMaxBytes)) {
      setAudioFile(null);
      setLocalError(audioLimitError(limits?.audioMaxBytes));
      return;
    }
    setAudioFile(file);
    setLocalError('');
  };

  const chooseDocument = (file: File) => {
    upload.reset();
    if (!withinLimit(file.size, limits?.documentMaxBytes)) {
      setDocumentFile(null);
      setLocalError(documentLimitError(limits?.documentMaxBytes));
      return;
    }
    setDocumentFile(file);
    setLocalError('');
  };

  const create = () => {
    if (!canCreate) return;
    if (source === 'audio') upload.mutate({ source: 'audio', file: audioFile!, mode });
    else if (documentFile) upload.mutate({ source: 'document', file: documentFile, mode });
    else upload.mutate({ source: 'text', text, mode });
  };

  const capabilities = billing.data?.billing.capabilities;
  const remaining = billing.data?.billing.usage.documentCredits?.remaining;
  const maxCharacters = limits?.textMaxCharacters;

  let estimateLine: ReactNode = null;
  if (estimateReady) {
    estimateLine = <p className="font-medium text-primary-text">{usesCredits(estimate.data.credits)}</p>;
  } else if (estimate.isFetching || (!estimateIsCurrent && text.trim() !== '' && !tooLong)) {
    estimateLine = <p>{CHECKING_CREDITS}</p>;
  } else if (estimate.isError && estimateIsCurrent) {
    estimateLine = (
      <p>
        {ESTIMATE_FAILED}
        <button
          type="button"
          onClick={() => void estimate.refetch()}
          className="font-medium text-insight-action underline underline-offset-2 hover:text-insight-action-hover"
        >
          Try again
        </button>
      </p>
    );
  }

  return (
    <div className="mx-auto flex w-full max-w-5xl flex-col gap-5 px-6 py-6">
      <h1 className="sr-only">New Note</h1>
      {captureAction}
      <Card className="grid gap-6 p-5 lg:grid-cols-[minmax(0,1.5fr)_minmax(0,1fr)]">
        <section aria-label="Note source" className="flex min-w-0 flex-col gap-4">
          <div
            role="radiogroup"
            aria-label="Input source"
            className="grid grid-cols-2 gap-1 rounded-lg border border-border bg-background p-1"
          >
            {INTAKE_SOURCES.map((entry) => {
              const chosen = entry.value === source;
              return (
                <label
                  key={entry.value}
                  className={cn(
                    'flex h-9 cursor-pointer items-center justify-center rounded-md text-sm font-medium text-secondary-text focus-within:outline-2 focus-within:outline-insight-teal',
                    chosen && 'bg-card text-primary-text shadow-sm',
                    uploading && 'pointer-events-none opacity-60',
                  )}
                >
                  <input
                    type="radio"
                    name={sourceGroup}
                    value={entry.value}
                    checked={chosen}
                    disabled={uploading}
                    onChange={() => chooseSource(entry.value)}
                    className="sr-only"
                  />
                  {entry.label}
                </label>
              );
            })}
          </div>
          <Separator />
          {source === 'audio' ? (
            <DropZone
              title="Choose an audio file"
              inputLabel="Audio upload"
              accept={AUDIO_ACCEPT}
              hint={withHint('MP3, WAV, M4A, WEBM', limits?.audioMaxBytes)}
              fileName={audioFile?.name ?? null}
              disabled={uploading}
              onFile={chooseAudio}
            />
          ) : (
            <div className="flex flex-col gap-4">
              <div className="flex flex-col gap-1.5">
                <label htmlFor={textId} className="text-sm font-medium text-primary-text">
                  Paste transcript text
                </label>
                <textarea
                  id={textId}
                  value={text}
                  disabled={uploading}
                  placeholder="Paste a transcript, exported notes, or class material here."
                  onChange={(event) => {
                    setText(event.target.value);
                    setDocumentFile(null);
                    setLocalError('');
                    upload.reset();
                  }}
                  className="min-h-40 w-full resize-y rounded-md border border-border bg-card p-3 text-sm text-primary-text placeholder:text-muted-text focus-visible:outline-2 focus-visible:outline-insight-teal disabled:opacity-60"
                />
                <p className={cn('text-right text-xs text-muted-text', tooLong && 'text-danger')}>
                  {maxCharacters !== undefined
                    ? `${text.length.toLocaleString()} / ${maxCharacters.toLocaleString()} characters`
                    : `${text.length.toLocaleString()} characters`}
                </p>
              </div>
              <DropZone
                title="Upload document"
                inputLabel="Document upload"
                accept={DOCUMENT_ACCEPT}
                hint={withHint('TXT, MD, PDF, DOCX, PPTX', limits?.documentMaxBytes)}
                fileName={documentFile?.name ?? null}
                disabled={uploading}
                onFile={chooseDocument}
              />
              <div aria-live="polite" className="flex flex-col gap-1 text-xs text-secondary-text">
                {estimateLine}
                {capabilities ? (
                  <p>{creditPrices(capabilities.documentCreditsPerPdfPage, capabilities.documentTextTokensPerCredit)}</p>
                ) : null}
                {capabilities && remaining !== undefined ? (
                  <p>{creditsRemaining(remaining, capabilities.maxPdfPages)}</p>
                ) : null}
                <p>{OFFICE_NOTE}</p>
              </div>
            </div>
          )}
        </section>
        <ModePicker value={mode} onChange={setMode} disabled={uploading} />
      </Card>
      {errorText ? <ErrorAlert title="Upload failed" description={errorText} /> : null}
      <span role="status" className="sr-only">
        {uploading ? 'Uploading' : ''}
      </span>
      <div className="flex justify-end">
        <Button size="lg" disabled={!canCreate} onClick={create}>
          {uploading ? (
            <>
              <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
              Uploading
            </>
          ) : (
            <>
              Create Note
              <ArrowRight aria-hidden="true" className="size-4" />
            </>
          )}
        </Button>
      </div>
      {latestJob && latestJob.status !== 'completed' ? <LatestJobCard job={latestJob} /> : null}
    </div>
  );
}
