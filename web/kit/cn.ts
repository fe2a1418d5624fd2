import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

// Later utility classes win over earlier ones of the same kind, so callers
// can override a component's defaults with a plain className.
export function cn(...values: ClassValue[]): string {
  return twMerge(clsx(values));
}
