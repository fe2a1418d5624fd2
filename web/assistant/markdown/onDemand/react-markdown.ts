// Stands in for "react-markdown" in the app build (see vite.config.ts).
import { createElement, type FunctionComponent } from 'react';
import { reactMarkdown } from './load.cjs';

type Props = Record<string, unknown>;
const real = (name: string) => reactMarkdown()[name] as unknown as FunctionComponent<Props>;

export default function Markdown(props: Props) {
  return createElement(real('default'), props);
}
export function MarkdownHooks(props: Props) {
  return createElement(real('MarkdownHooks'), props);
}
export function MarkdownAsync(props: Props) {
  return (reactMarkdown().MarkdownAsync as unknown as (p: Props) => unknown)(props);
}
export function defaultUrlTransform(value: string): string {
  return (reactMarkdown().defaultUrlTransform as unknown as (v: string) => string)(value);
}
