import type { KatexOptions } from 'katex';
export function renderToString(expression: string, options?: KatexOptions): string;
