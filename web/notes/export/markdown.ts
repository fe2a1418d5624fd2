import { modeLabel } from '../results/NoteHeader';
import { summaryNotesBlock } from '../results/summary';
import { boldMarkdown, cleanDisplayText, cleanList, cleanMultilineText } from '../results/text';
import type { MindMap, NoteResult } from '../results/types';
import { taskLine } from '../tasks/logic';
import type { Task } from '../tasks/types';

export const EXPORT_FALLBACK_TITLE = 'Quorvi note';
export const EXPORT_FALLBACK_FILE = 'quorvi-note';
export const EXPORT_FILE_TYPE = 'text/markdown;charset=utf-8';
const FILE_NAME_LENGTH = 80;
const MAP_LABEL_LENGTH = 60;

function clean(value: unknown): string {
  return cleanDisplayText(value, '');
}

/** The Note's title as the export names it: the summary's, else the job's, cleaned. */
function exportTitle(result: NoteResult): string {
  return clean(result.summary?.title) || clean(result.job?.title);
}

function exportDate(value: unknown): string {
  const time = typeof value === 'string' ? Date.parse(value) : Number.NaN;
  if (Number.isNaN(time)) return '';
  return new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric' }).format(new Date(time));
}

function listSection(heading: string, items: readonly string[]): string | null {
  return items.length > 0 ? `## ${heading}\n\n${items.map((item) => `- ${item}`).join('\n')}` : null;
}

function taskSection(heading: string, tasks: readonly Task[], section: string): string | null {
  const lines = tasks.filter((task) => task?.section === section).map(taskLine);
  return lines.length > 0 ? `## ${heading}\n\n${lines.join('\n')}` : null;
}

// Quotes are written as the diagram's escape; the cut never splits one.
function diagramLabel(label: string): string {
  let out = '';
  for (const ch of label) {
    const piece = ch === '"' ? '#quot;' : ch;
    if (out.length + piece.length > MAP_LABEL_LENGTH) break;
    out += piece;
  }
  return out.trimEnd();
}

function mapSection(mindMap: MindMap | undefined): string | null {
  const nodes = Array.isArray(mindMap?.nodes) ? mindMap.nodes : [];
  const labelled = nodes
    .map((node) => ({ node, label: clean(node?.label) }))
    .filter((entry) => entry.label !== '' && typeof entry.node.id === 'string');
  if (labelled.length === 0) return null;
  const ids = new Set(labelled.map((entry) => entry.node.id));
  const lines = ['```mermaid', 'flowchart LR'];
  for (const { node, label } of labelled) {
    lines.push(`  ${node.id}["${diagramLabel(label)}"]`);
  }
  for (const edge of Array.isArray(mindMap?.edges) ? mindMap.edges : []) {
    if (ids.has(edge?.source) && ids.has(edge?.target)) lines.push(`  ${edge.source} --> ${edge.target}`);
  }
  lines.push('```');
  const blocks = [`## Mind map\n\n${lines.join('\n')}`];
  const details = labelled
    .filter(({ node }) => node.type !== 'root')
    .map(({ node, label }) => {
      const detail = clean(node.detail);
      return `- **${label}**${detail ? ` — ${detail}` : ''}`;
    });
  if (details.length > 0) blocks.push(details.join('\n'));
  return blocks.join('\n\n');
}

/** The whole Note as one Markdown document. */
export function noteMarkdown(result: NoteResult): string {
  const { job, summary } = result;
  const tasks = Array.isArray(result.tasks) ? result.tasks : [];
  const blocks: (string | null)[] = [`# ${exportTitle(result) || EXPORT_FALLBACK_TITLE}`];
  const meta = [modeLabel(job?.mode), exportDate(job?.createdAt)].filter((part) => part !== '');
  if (meta.length > 0) blocks.push(meta.join(' · '));
  const paragraph = clean(summary?.summary);
  if (paragraph !== '') blocks.push(`## Summary\n\n${boldMarkdown(paragraph, summary.summaryEmphasis)}`);
  if (summary) blocks.push(summaryNotesBlock(summary, 'Notes'));

  if (result.actions) {
    blocks.push(taskSection('Action items', tasks, 'meeting_action'));
    blocks.push(listSection('Decisions', cleanList(result.actions.decisions)));
    blocks.push(listSection('Blockers', cleanList(result.actions.blockers)));
  }
  if (result.study) {
    blocks.push(listSection('Concepts', cleanList(result.study.concepts)));
    const definitions = (Array.isArray(result.study.definitions) ? result.study.definitions : [])
      .map((d) => ({ term: clean(d?.term), definition: clean(d?.definition) }))
      .filter((d) => d.term !== '' && d.definition !== '')
      .map((d) => `- **${d.term}** — ${d.definition}`);
    if (definitions.length > 0) blocks.push(`## Definitions\n\n${definitions.join('\n')}`);
    blocks.push(taskSection('Review checklist', tasks, 'study_guide'));
  }
  if (result.general) {
    blocks.push(listSection('Themes', cleanList(result.general.themes)));
    const clusters = (Array.isArray(result.general.ideaClusters) ? result.general.ideaClusters : [])
      .map((c) => ({ label: clean(c?.label), ideas: cleanList(c?.ideas) }))
      .filter((c) => c.label !== '' && c.ideas.length > 0)
      .map((c) => `### ${c.label}\n\n${c.ideas.map((idea) => `- ${idea}`).join('\n')}`);
    if (clusters.length > 0) blocks.push(`## Idea clusters\n\n${clusters.join('\n\n')}`);
    blocks.push(taskSection('Next steps', tasks, 'general_next_step'));
  }
  blocks.push(mapSection(result.mindMap));
  const transcript = cleanMultilineText(result.transcript?.fullText);
  if (transcript !== '') {
    blocks.push(`## Transcript\n\n${transcript.split('\n').map((line) => `${line}  `).join('\n')}`);
  }
  const text = blocks
    .filter((block): block is string => typeof block === 'string' && block !== '')
    .join('\n\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
  return `${text}\n`;
}

/**
 * The file name: the title folded to a-z, 0-9 and "-". The length is cut before the
 * last trim, so a cut never leaves a dangling "-" at the end.
 */
export function exportFileName(result: Pick<NoteResult, 'summary' | 'job'>): string {
  const title = clean(result.summary?.title) || clean(result.job?.title);
  const slug = title
    .toLowerCase()
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, FILE_NAME_LENGTH)
    .replace(/-+$/g, '');
  return `${slug || EXPORT_FALLBACK_FILE}.md`;
}
