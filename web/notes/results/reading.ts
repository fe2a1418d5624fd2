import type { ExtractionReport, NoteResult } from './types';

/** The report when the value has its shape (it arrives untyped on `Job`). */
export function asExtractionReport(value: unknown): ExtractionReport | null {
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Partial<ExtractionReport>;
  if (typeof r.unit !== 'string' || typeof r.totalUnits !== 'number') return null;
  return {
    unit: r.unit,
    totalUnits: r.totalUnits,
    coverage: typeof r.coverage === 'string' ? r.coverage : undefined,
    pages: Array.isArray(r.pages) ? r.pages.filter((p) => p && typeof p.page === 'number') : [],
    warnings: Array.isArray(r.warnings) ? r.warnings.filter((w) => typeof w === 'string') : [],
  };
}

export function jobExtractionReport(result: Pick<NoteResult, 'job'>): ExtractionReport | null {
  return asExtractionReport(result.job?.extractionReport);
}

const PAGE_STATUS: Record<string, string> = { blank: ' · Blank', unreadable: ' · Unreadable', partial: ' · Partly read' };

export interface ReadingReportView {
  headline: string;
  pages: { label: string; warnings: string[] }[];
  warnings: string[];
}

export function readingReport(report: ExtractionReport): ReadingReportView {
  const unit = report.totalUnits === 1 ? report.unit : `${report.unit}s`;
  let headline = `${report.totalUnits} ${unit} processed`;
  if (report.coverage === 'partial') headline += ' · Some content could not be read';
  const pages = report.pages
    .filter((p) => p.status !== 'readable' || (Array.isArray(p.warnings) && p.warnings.length > 0))
    .map((p) => ({
      label: `Page ${p.page}${PAGE_STATUS[p.status] ?? ''}`,
      warnings: Array.isArray(p.warnings) ? p.warnings : [],
    }));
  return { headline, pages, warnings: report.warnings };
}
