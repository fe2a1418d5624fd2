import { useEffect, useMemo, useRef, useState } from 'react';
import { copyText } from '../../kit';
import { buildVisualDocument, readVisualTheme } from './document';

declare const __QUORVI_VISUAL_HOST_URL__: string | undefined;

export const VISUAL_HOST_URL = 'quorvi-visual://localhost/assistant-visual.html';

// The browser tests cannot load the app's own scheme; their build points the
// frame at a copy of the host page served with the same headers.
const HOST_URL =
  typeof __QUORVI_VISUAL_HOST_URL__ === 'string' && __QUORVI_VISUAL_HOST_URL__ ? __QUORVI_VISUAL_HOST_URL__ : VISUAL_HOST_URL;

export const MIN_FRAME_HEIGHT = 160;
export const MAX_FRAME_HEIGHT = 1000;
export const INITIAL_FRAME_HEIGHT = 360;
const MAX_COPY_ID = 80;
const MAX_COPY_TEXT = 40_000;

export const VISUAL_ERROR_TEXT = 'Part of this interactive view couldn’t load. You can still read the answer above.';

export function clampFrameHeight(value: unknown): number | undefined {
  if (typeof value !== 'number' || !Number.isFinite(value)) return undefined;
  return Math.min(MAX_FRAME_HEIGHT, Math.max(MIN_FRAME_HEIGHT, Math.ceil(value)));
}

const withinBounds = (value: unknown, max: number): value is string =>
  typeof value === 'string' && value.length >= 1 && value.length <= max;

function userActivationActive(): boolean {
  const activation = (navigator as Navigator & { userActivation?: { isActive: boolean } }).userActivation;
  // Engines without the activation API fall back to the clipboard's own check.
  return activation ? activation.isActive : true;
}

export interface VisualFrameProps {
  title: string;
  html: string;
  readingControls?: boolean;
}

export function VisualFrame({ title, html, readingControls = false }: VisualFrameProps) {
  const [theme] = useState(readVisualTheme);
  const visualDocument = useMemo(() => buildVisualDocument(html, theme, true, readingControls), [html, theme, readingControls]);
  // A new document gets a new frame: nothing of an earlier one survives in it.
  return <VisualFrameView key={visualDocument} title={title} visualDocument={visualDocument} />;
}

function VisualFrameView({ title, visualDocument }: { title: string; visualDocument: string }) {
  const frame = useRef<HTMLIFrameElement>(null);
  const ready = useRef(false);
  const [height, setHeight] = useState(INITIAL_FRAME_HEIGHT);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let shown = true;
    const post = (message: unknown, target = frame.current?.contentWindow) => target?.postMessage(message, '*');
    const render = () => post({ type: 'quorvi-visual-render', document: visualDocument });

    const onMessage = (event: MessageEvent) => {
      const source = frame.current?.contentWindow;
      if (!source || event.source !== source) return;
      const data = event.data as { type?: unknown; height?: unknown; id?: unknown; text?: unknown } | null;
      if (!data || typeof data !== 'object') return;
      switch (data.type) {
        case 'quorvi-visual-ready':
          ready.current = true;
          render();
          break;
        case 'quorvi-visual-height': {
          const next = clampFrameHeight(data.height);
          if (next !== undefined) setHeight(next);
          break;
        }
        case 'quorvi-visual-error':
          setFailed(true);
          break;
        case 'quorvi-visual-copy': {
          const { id, text } = data;
          if (!userActivationActive() || !withinBounds(id, MAX_COPY_ID) || !withinBounds(text, MAX_COPY_TEXT)) return;
          const answer = (ok: boolean) => {
            if (shown && frame.current?.contentWindow === source) post({ type: 'quorvi-visual-copy-result', id, ok }, source);
          };
          copyText(text).then(
            () => answer(true),
            () => answer(false),
          );
          break;
        }
      }
    };
    window.addEventListener('message', onMessage);
    if (ready.current) render();
    post({ type: 'quorvi-visual-measure' });
    return () => {
      shown = false;
      window.removeEventListener('message', onMessage);
    };
  }, [visualDocument]);

  return (
    <section aria-label={title} className="assistant-interactive visual-frame flex flex-col gap-2">
      {failed ? (
        <p role="status" className="rounded-md bg-warning-surface px-3 py-2 text-sm text-warning-text">
          {VISUAL_ERROR_TEXT}
        </p>
      ) : null}
      <iframe
        ref={frame}
        src={HOST_URL}
        sandbox="allow-scripts"
        referrerPolicy="no-referrer"
        loading="lazy"
        title={title}
        onLoad={() => frame.current?.contentWindow?.postMessage({ type: 'quorvi-visual-measure' }, '*')}
        className="block w-full border-0 bg-transparent"
        style={{ height }}
      />
    </section>
  );
}
