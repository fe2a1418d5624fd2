import { copyText } from '../../kit';

/**
 * Copies a text that is known only after an await. WebKit keeps the user's click as permission
 * for a clipboard write only while the write starts inside that click, so the write is begun at
 * once with a ClipboardItem whose data is still a promise. Rejecting `text` abandons the copy.
 */
export function copyWhenReady(text: Promise<string>): Promise<void> {
  const clipboard = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
  const Item = (globalThis as { ClipboardItem?: typeof ClipboardItem }).ClipboardItem;
  if (clipboard?.write && typeof Item === 'function') {
    let item: ClipboardItem | null = null;
    try {
      item = new Item({ 'text/plain': text.then((value) => new Blob([value], { type: 'text/plain' })) });
    } catch {
      item = null;
    }
    if (item) {
      const written = clipboard.write([item]);
      // A text that never came is the caller's failure, not the clipboard's.
      return written.then(
        () => undefined,
        async (error) => {
          const value = await text;
          try {
            await copyText(value);
          } catch {
            throw error;
          }
        },
      );
    }
  }
  return text.then((value) => copyText(value));
}
