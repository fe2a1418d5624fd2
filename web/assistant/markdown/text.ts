// Model-written text arrives with stray carriage returns, TeX written in
// several dialects and dollar signs that are money rather than mathematics.
// These passes make it safe for the Markdown parser; each is a single scan.

export function normalizeAnswerText(text: string): string {
  return text.replace(/[\r\0]/g, '').trim();
}

interface Piece {
  code: boolean;
  text: string;
}

// Fenced code is never rewritten. An unclosed fence runs to the end, which is
// what the Markdown parser does with it too.
export function splitFences(text: string): Piece[] {
  const pieces: Piece[] = [];
  let start = 0;
  let plainStart = 0;
  while (start < text.length) {
    const backticks = text.indexOf('```', start);
    const tildes = text.indexOf('~~~', start);
    let open = -1;
    let marker = '';
    if (backticks >= 0 && (tildes < 0 || backticks < tildes)) {
      open = backticks;
      marker = '```';
    } else if (tildes >= 0) {
      open = tildes;
      marker = '~~~';
    }
    if (open < 0) break;
    const close = text.indexOf(marker, open + 3);
    const end = close < 0 ? text.length : close + 3;
    if (open > plainStart) pieces.push({ code: false, text: text.slice(plainStart, open) });
    pieces.push({ code: true, text: text.slice(open, end) });
    plainStart = end;
    start = end;
  }
  if (plainStart < text.length) pieces.push({ code: false, text: text.slice(plainStart) });
  return pieces;
}

function outsideFences(text: string, rewrite: (plain: string) => string): string {
  return splitFences(text)
    .map((piece) => (piece.code ? piece.text : rewrite(piece.text)))
    .join('');
}

const DISPLAY_TEX = /(?<!\\)\\\[([\s\S]*?)(?<!\\)\\\]/g;
const INLINE_TEX = /(?<!\\)\\\(([\s\S]*?)(?<!\\)\\\)/g;

export function convertTexDelimiters(text: string): string {
  return outsideFences(text, (plain) =>
    plain.replace(DISPLAY_TEX, (_match, formula: string) => `$$\n${formula}\n$$`).replace(INLINE_TEX, (_match, formula: string) => `$${formula}$`),
  );
}

type TokenKind = 'open-paren' | 'close-paren' | 'open-bracket' | 'close-bracket' | 'double' | 'single';

interface Token {
  kind: TokenKind;
  at: number;
}

function tokenize(text: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === '\\') {
      const next = text[i + 1];
      if (next === '(') tokens.push({ kind: 'open-paren', at: i });
      else if (next === '[') tokens.push({ kind: 'open-bracket', at: i });
      else if (next === ')') tokens.push({ kind: 'close-paren', at: i });
      else if (next === ']') tokens.push({ kind: 'close-bracket', at: i });
      // Whatever the backslash escapes is skipped with it, so "\\$" is a
      // backslash followed by a live dollar and "\$" is a literal one.
      i += 2;
      continue;
    }
    if (c === '$') {
      if (text[i + 1] === '$') {
        tokens.push({ kind: 'double', at: i });
        i += 2;
        continue;
      }
      tokens.push({ kind: 'single', at: i });
    }
    i += 1;
  }
  return tokens;
}

const isDigit = (c: string | undefined) => c !== undefined && c >= '0' && c <= '9';
const MATH_SIGN = /[+*/^_=<>\\{}]|\d\p{L}/u;
const PLAIN_NUMBER = /^\d+(?:\.\d+)?$/;
const NUMBER_AND_LETTER = /^\d+(?:\.\d+)?\s*\p{L}$/u;

function looksLikeMath(between: string): boolean {
  const inner = between.trim();
  return MATH_SIGN.test(inner) || PLAIN_NUMBER.test(inner) || NUMBER_AND_LETTER.test(inner);
}

function escapeMathIn(text: string): string {
  const tokens = tokenize(text);
  // nextSingle[k]: index of the first single-dollar token after token k.
  const nextSingle = new Array<number>(tokens.length).fill(-1);
  for (let k = tokens.length - 2, following = -1; k >= 0; k -= 1) {
    if (tokens[k + 1].kind === 'single') following = k + 1;
    nextSingle[k] = following;
  }

  const open: Token[] = [];
  const escapes: number[] = [];
  const closeOldest = (kind: TokenKind) => {
    const index = open.findIndex((token) => token.kind === kind);
    if (index >= 0) open.splice(index, 1);
  };
  const closeLatest = (kind: TokenKind) => {
    for (let index = open.length - 1; index >= 0; index -= 1) {
      if (open[index].kind === kind) {
        open.splice(index, 1);
        return true;
      }
    }
    return false;
  };

  for (let k = 0; k < tokens.length; k += 1) {
    const token = tokens[k];
    switch (token.kind) {
      case 'open-paren':
      case 'open-bracket':
        open.push(token);
        break;
      case 'close-paren':
        closeOldest('open-paren');
        break;
      case 'close-bracket':
        closeOldest('open-bracket');
        break;
      case 'double':
        if (!closeLatest('double')) open.push(token);
        break;
      case 'single': {
        if (isDigit(text[token.at + 1])) {
          const closer = nextSingle[k];
          const opensMath =
            closer >= 0 &&
            !isDigit(text[tokens[closer].at + 1]) &&
            looksLikeMath(text.slice(token.at + 1, tokens[closer].at));
          if (!opensMath) {
            escapes.push(token.at);
            break;
          }
        }
        if (!closeLatest('single')) open.push(token);
        break;
      }
    }
  }

  for (const token of open) {
    escapes.push(token.at);
    // Escaping only the first of "$$" would leave the second to open inline math.
    if (token.kind === 'double') escapes.push(token.at + 1);
  }
  if (escapes.length === 0) return text;
  escapes.sort((a, b) => a - b);
  let out = '';
  let last = 0;
  for (const at of escapes) {
    out += text.slice(last, at) + '\\';
    last = at;
  }
  return out + text.slice(last);
}

export function escapeUnbalancedMath(text: string): string {
  return outsideFences(text, escapeMathIn);
}

export function prepareAnswerText(text: string): string {
  return escapeUnbalancedMath(convertTexDelimiters(normalizeAnswerText(text)));
}

export function isSafeLink(target: string | null | undefined): boolean {
  return typeof target === 'string' && /^(?:https:|mailto:)/i.test(target);
}

const HEADING_LINE = /^#+\s/;
const METADATA_LINE = /^(?:title|mode|input type|created at|updated at):/i;
const STORED_FILE_NAME = /\b[\p{L}\p{N}]{12,}[\p{L}\p{N}_-]*\.(?:txt|md|markdown|pdf|docx|wav|mp3|m4a|mp4|aac|ogg|webm)\b/giu;

const dropHeadings = (text: string) =>
  text
    .split('\n')
    .filter((line) => !HEADING_LINE.test(line))
    .join('\n');

// Excerpts are raw passages of stored notes: headings, metadata and file
// names say nothing to the reader of a sources list.
export function cleanExcerpt(excerpt: string): string {
  const trimmed = excerpt.trim();
  let text = trimmed
    .split('\n')
    .filter((line) => !HEADING_LINE.test(line) && !METADATA_LINE.test(line))
    .join('\n')
    .replace(STORED_FILE_NAME, '')
    .trim();
  if (!text) text = trimmed;

  text = text.replace(/[ \t]+#+[ \t][^\n]*/g, '\n\n');
  text = dropHeadings(text);
  text = text.replace(/[ \t]+-[ \t]+/g, '\n- ');

  return text
    .split('\n')
    .map((line) => {
      if (!line.trim()) return '';
      if (line === '-') return line;
      return line
        .replace(/\*\*(.+?)\*\*/g, '$1')
        .replace(/__(.+?)__/g, '$1')
        .replace(/`([^`\n]+)`/g, '$1')
        .replace(/\s+/g, ' ')
        .replace(/\s+([.,;:!?])/g, '$1')
        .trim();
    })
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}
