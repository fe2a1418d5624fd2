// Downloads go through the web view's ordinary download path: an anchor with
// `download` on a blob: address. The shell turns that into its save dialog.
export function saveFile(content: BlobPart, fileName: string, type: string): void {
  const url = URL.createObjectURL(new Blob([content], { type }));
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = fileName;
  anchor.rel = 'noopener';
  anchor.style.display = 'none';
  document.body.append(anchor);
  try {
    anchor.click();
  } finally {
    anchor.remove();
    // The download reads the blob after the click returns; keep it alive a while.
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  }
}
