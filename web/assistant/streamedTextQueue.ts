/**
 * Turns a growing answer text into ordered increments, one chain per message:
 * each increment is applied once, in arrival order, and a text that no longer
 * continues the previous one starts a new base without delivering anything.
 */
export class StreamedTextQueue {
  private readonly texts = new Map<string, string>();
  private readonly chains = new Map<string, Promise<void>>();

  enqueue(key: string, fullText: string, apply: (increment: string) => void | Promise<void>): void {
    const previous = this.texts.get(key) ?? '';
    this.texts.set(key, fullText);
    if (!fullText.startsWith(previous)) return;
    const increment = fullText.slice(previous.length);
    if (increment === '') return;
    const chain = (this.chains.get(key) ?? Promise.resolve()).then(() => apply(increment)).catch(() => {});
    this.chains.set(key, chain);
  }

  waitFor(key: string): Promise<void> {
    return this.chains.get(key) ?? Promise.resolve();
  }

  reset(key: string): void {
    this.texts.delete(key);
    this.chains.delete(key);
  }
}

/** The single-step form: hands a non-empty increment straight on. */
export function deliverIncrement(increment: string, apply: (increment: string) => void): void {
  if (increment !== '') apply(increment);
}
