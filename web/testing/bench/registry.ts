import type { ReactNode } from 'react';

// One rendering case: shown alone with ?case=<name>, timed by bench/web/run.
export interface BenchCase {
  name: string;
  // What is rendered, in a few words, printed beside the figure.
  description: string;
  // The goal in milliseconds from mounting to the next painted frame; a case
  // without a goal is a showcase for screenshots and browser tests only.
  goalMs?: number;
  render: () => ReactNode;
  // Resolves once the case has finished rendering (for content that arrives
  // later, such as a sandboxed frame); by default the first frame after mounting.
  ready?: (host: HTMLElement) => Promise<void>;
}

export function defineCases(...cases: BenchCase[]): BenchCase[] {
  return cases;
}
