type Module = { default: (...args: never[]) => unknown } & Record<string, (...args: never[]) => unknown>;
export function reactMarkdown(): Module;
export function remarkGfm(): Module;
export function remarkMath(): Module;
export function rehypeKatex(): Module;
