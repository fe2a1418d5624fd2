// Texts of the document-credit details under the text-or-document fields.

export function usesCredits(credits: number): string {
  return `Uses ${credits.toLocaleString()} document processing credit${credits === 1 ? '' : 's'}. Credits are used once readable text is saved.`;
}

export function creditPrices(perPdfPage: number, tokensPerCredit: number): string {
  return (
    `${perPdfPage.toLocaleString()} credit${perPdfPage === 1 ? '' : 's'} per PDF page. ` +
    `Word, PowerPoint, TXT, Markdown and pasted text use 1 per ${tokensPerCredit.toLocaleString()} text tokens, rounded up per document.`
  );
}

export function creditsRemaining(remaining: number, maxPdfPages: number): string {
  return `${remaining.toLocaleString()} credits remaining this month · Up to ${maxPdfPages.toLocaleString()} pages per PDF.`;
}

export const CHECKING_CREDITS = 'Checking document credits…';
export const ESTIMATE_FAILED = 'Could not estimate credits. ';
export const OFFICE_NOTE = 'Word and PowerPoint read text and tables. Export images or charts as PDF first.';
