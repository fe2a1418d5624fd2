import type { AnswerSegment } from './markdown';

// Past this length a streamed preview starts a new segment at the next blank line.
const SEGMENT_CHARS = 1_200;

/**
 * A streamed preview cut into segments at blank lines outside fenced code and
 * display mathematics. The cuts depend only on the text before them, so as the
 * text grows the finished segments stay the same strings and are not parsed
 * again; only the growing tail is.
 */
export function previewSegments(text: string): AnswerSegment[] {
  const segments: AnswerSegment[] = [];
  let fence: string | null = null;
  let math = false;
  let start = 0;
  let at = 0;
  while (at <= text.length) {
    const end = text.indexOf('\n', at);
    const lineEnd = end === -1 ? text.length : end;
    const line = text.slice(at, lineEnd).trim();
    if (fence) {
      if (line.startsWith(fence)) fence = null;
    } else if (line.startsWith('```') || line.startsWith('~~~')) {
      fence = line.slice(0, 3);
    } else if (line === '$$' || (line.startsWith('$$') && !line.slice(2).includes('$$'))) {
      math = !math;
    } else if (line === '' && !math && end !== -1 && lineEnd - start >= SEGMENT_CHARS) {
      segments.push({ markdown: text.slice(start, lineEnd), citationIds: [] });
      start = lineEnd + 1;
    }
    if (end === -1) break;
    at = end + 1;
  }
  segments.push({ markdown: text.slice(start), citationIds: [] });
  return segments;
}
