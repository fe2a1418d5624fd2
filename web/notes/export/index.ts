export { ExportMenu, EXPORT_COPIED_MS, type ExportMenuProps } from './ExportMenu';
export { EXPORT_FILE_TYPE, exportFileName, noteMarkdown } from './markdown';
