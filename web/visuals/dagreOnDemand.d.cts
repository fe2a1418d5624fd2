import type * as Dagre from '@dagrejs/dagre';
export function dagre(): typeof Dagre;
