import { boldMarkdown, cleanDisplayText, cleanList, collapseBlankLines } from './text';
import type { NoteSummary, SummarySection } from './types';

export interface Takeaway {
  text: string;
  /** Its place in `bulletNotes`, which references and emphasis count in. */
  bulletIndex: number;
}

// References index the list as the service sent it. Bullets that clean to nothing are dropped from
// what is shown, so the raw index is kept beside each takeaway instead of counting the cleaned list.
export function summaryTakeaways(summary: Pick<NoteSummary, 'bulletNotes'>): Takeaway[] {
  const out: Takeaway[] = [];
  const bullets = Array.isArray(summary.bulletNotes) ? summary.bulletNotes : [];
  bullets.forEach((bullet, bulletIndex) => {
    const text = cleanDisplayText(bullet, '');
    if (text !== '') out.push({ text, bulletIndex });
  });
  return out;
}

export function featuredTakeaways(summary: Pick<NoteSummary, 'featuredTakeaways'>): string[] {
  return cleanList(summary.featuredTakeaways);
}

/** The bold phrases of a takeaway: those of the first bullet that cleans to the same text. */
export function takeawayEmphasis(summary: Pick<NoteSummary, 'bulletNotes' | 'takeawayEmphasis'>, takeaway: string): string[] {
  const bullets = Array.isArray(summary.bulletNotes) ? summary.bulletNotes : [];
  const index = bullets.findIndex((bullet) => cleanDisplayText(bullet, '') === takeaway);
  const entry = index >= 0 && Array.isArray(summary.takeawayEmphasis) ? summary.takeawayEmphasis[index] : undefined;
  return Array.isArray(entry) ? entry : [];
}

export const STRUCTURED_MIN_TAKEAWAYS = 7;
export const LONG_SUMMARY_TAKEAWAYS = 12;

function sectionsOf(summary: Pick<NoteSummary, 'sections'>): SummarySection[] {
  return Array.isArray(summary.sections) ? summary.sections : [];
}

/**
 * Sections replace the flat list only when together they name every takeaway exactly once. A
 * reference to a bullet that was dropped as empty names nothing and is not counted.
 */
export function isStructuredSummary(summary: Pick<NoteSummary, 'bulletNotes' | 'sections'>): boolean {
  const takeaways = summaryTakeaways(summary);
  const sections = sectionsOf(summary);
  if (takeaways.length < STRUCTURED_MIN_TAKEAWAYS || sections.length === 0) return false;
  const bullets = Array.isArray(summary.bulletNotes) ? summary.bulletNotes.length : 0;
  const kept = new Set(takeaways.map((t) => t.bulletIndex));
  const seen = new Set<number>();
  for (const section of sections) {
    for (const ref of Array.isArray(section.takeawayRefs) ? section.takeawayRefs : []) {
      if (!Number.isInteger(ref) || ref < 0 || ref >= bullets) return false;
      if (!kept.has(ref)) continue;
      if (seen.has(ref)) return false;
      seen.add(ref);
    }
  }
  return seen.size === takeaways.length;
}

export function isLongSummary(summary: Pick<NoteSummary, 'bulletNotes'>): boolean {
  return summaryTakeaways(summary).length > LONG_SUMMARY_TAKEAWAYS;
}

export interface KeyTopic {
  text: string;
  /** The first section that names this topic, when the sections are shown. */
  sectionId: string | null;
}

export function keyTopics(summary: Pick<NoteSummary, 'keyTopics' | 'sections' | 'bulletNotes'>): KeyTopic[] {
  const structured = isStructuredSummary(summary);
  const sections = sectionsOf(summary);
  const topics = Array.isArray(summary.keyTopics) ? summary.keyTopics : [];
  const out: KeyTopic[] = [];
  topics.forEach((topic, index) => {
    const text = cleanDisplayText(topic, '');
    if (text === '') return;
    const section = structured
      ? sections.find((s) => Array.isArray(s.relatedTopicRefs) && s.relatedTopicRefs.includes(index))
      : undefined;
    out.push({ text, sectionId: section && typeof section.id === 'string' && section.id !== '' ? section.id : null });
  });
  return out;
}

// ---- Copy texts ------------------------------------------------------------------------------

export function listCopyText(title: string, items: readonly string[]): string {
  const body = items.length > 0 ? items.map((item) => `- ${item}`).join('\n') : 'No items returned.';
  return `## ${title}\n\n${body}`;
}

export function ideaClustersCopyText(clusters: readonly { label: unknown; ideas: unknown }[] | undefined): string {
  const list = Array.isArray(clusters) ? clusters : [];
  if (list.length === 0) return '## Idea clusters\n\nNo idea clusters returned.';
  const blocks = list.map((cluster) => {
    const ideas = cleanList(cluster?.ideas);
    const body = ideas.length > 0 ? ideas.map((idea) => `- ${idea}`).join('\n') : 'No ideas returned.';
    return `### ${cleanDisplayText(cluster?.label, 'Idea cluster')}\n\n${body}`;
  });
  return `## Idea clusters\n\n${blocks.join('\n\n')}`;
}

export function definitionsCopyText(definitions: readonly { term: unknown; definition: unknown }[] | undefined): string {
  const list = Array.isArray(definitions) ? definitions : [];
  const body =
    list.length > 0
      ? list
          .map(
            (d) =>
              `- **${cleanDisplayText(d?.term, 'Definition')}** — ${cleanDisplayText(d?.definition, 'Review this definition.')}`,
          )
          .join('\n')
      : 'No definitions returned.';
  return `## Definitions\n\n${body}`;
}

/** `text` is the cleaned multi-line transcript; every line ends in a hard break. */
export function transcriptCopyText(text: string): string {
  if (text.trim() === '') return '## Transcript\n\nNo transcript returned.';
  return `## Transcript\n\n${text
    .split('\n')
    .map((line) => `${line}  `)
    .join('\n')}`;
}

/** Key topics and the takeaways, as the summary copy and the Note's export both write them. */
export function summaryNotesBlock(summary: NoteSummary, notesHeading = 'Summary notes'): string {
  const blocks: string[] = [];
  const topics = keyTopics(summary).map((t) => t.text);
  if (topics.length > 0) blocks.push(`## Key topics\n\n${topics.map((t) => `- ${t}`).join('\n')}`);
  const takeaways = summaryTakeaways(summary);
  if (isStructuredSummary(summary)) {
    const featured = new Set(featuredTakeaways(summary));
    const featuredBullets = [...featured].filter((f) => takeaways.some((t) => t.text === f));
    if (featuredBullets.length > 0) blocks.push(`## Key takeaways\n\n${featuredBullets.map((t) => `- ${t}`).join('\n')}`);
    blocks.push(`## ${notesHeading}`);
    const byBullet = new Map(takeaways.map((t) => [t.bulletIndex, t.text]));
    for (const section of sectionsOf(summary)) {
      const parts = [`### ${cleanDisplayText(section.title, 'Summary section')}`];
      const text = cleanDisplayText(section.summary, '');
      if (text !== '') parts.push(boldMarkdown(text, section.emphasis));
      const related = cleanList(section.relatedTopics);
      if (related.length > 0) parts.push(`Related topics: ${related.join(' · ')}`);
      const lines = (Array.isArray(section.takeawayRefs) ? section.takeawayRefs : [])
        .map((ref) => byBullet.get(ref))
        .filter((t): t is string => t !== undefined && !featured.has(t))
        .map((t) => `- ${t}`);
      if (lines.length > 0) parts.push(lines.join('\n'));
      blocks.push(parts.join('\n\n'));
    }
  } else {
    const lines = takeaways.map((t) => `- ${t.text}`);
    blocks.push(lines.length > 0 ? `## ${notesHeading}\n\n${lines.join('\n')}` : `## ${notesHeading}`);
  }
  return collapseBlankLines(blocks.join('\n\n'));
}

export function summaryParagraph(summary: Pick<NoteSummary, 'summary'>): string {
  return cleanDisplayText(summary.summary);
}

export function summaryCopyText(summary: NoteSummary): string {
  const title = cleanDisplayText(summary.title, 'Summary');
  const paragraph = boldMarkdown(summaryParagraph(summary), summary.summaryEmphasis);
  return collapseBlankLines(`# ${title}\n\n${paragraph}\n\n${summaryNotesBlock(summary)}`);
}
