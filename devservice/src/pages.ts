import type { ServerResponse } from 'node:http';

// The web workspace's pages that the desktop app opens in the browser: one small, self-contained
// layout (no scripts, no outside resources) in the app's own colours.

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

const STYLE = `
:root{color-scheme:light;--ink:#0f172a;--muted:#475569;--line:#dbe3ec;--teal:#0f766e;--teal-dark:#115e59;--surface:#ffffff}
*{box-sizing:border-box}
body{margin:0;min-height:100vh;font:15px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif;color:var(--ink);
background:linear-gradient(160deg,#f8fafc 0%,#eef6f5 55%,#f1f5f9 100%)}
header{display:flex;align-items:center;gap:.6rem;padding:1rem 1.5rem;border-bottom:1px solid var(--line);background:rgba(255,255,255,.7)}
header .mark{width:1.6rem;height:1.6rem;border-radius:.45rem;background:var(--teal);color:#fff;display:grid;place-items:center;font-weight:700;font-size:.9rem}
header .product{font-weight:650}
header .tag{margin-left:auto;font-size:.78rem;color:var(--muted);border:1px solid var(--line);border-radius:999px;padding:.1rem .6rem;background:var(--surface)}
main{max-width:44rem;margin:2.5rem auto;padding:0 1.25rem}
main.narrow{max-width:26rem}
h1{font-size:1.6rem;line-height:1.25;margin:0 0 .4rem}
h2{font-size:1.05rem;margin:0 0 .5rem}
p{margin:.35rem 0}
.lead{color:var(--muted);margin-bottom:1.4rem}
.card{background:var(--surface);border:1px solid var(--line);border-radius:.9rem;padding:1.1rem 1.25rem;margin:0 0 1rem;box-shadow:0 1px 2px rgba(15,23,42,.04)}
.grid{display:grid;grid-template-columns:repeat(auto-fit,minmax(12rem,1fr));gap:1rem}
.muted{color:var(--muted)}
.price{font-size:1.5rem;font-weight:700;margin:.2rem 0 .6rem}
ul{margin:.4rem 0 0;padding-left:1.1rem}
li{margin:.15rem 0}
form{margin:0}
.choice{display:flex;flex-direction:column;align-items:flex-start;width:100%;margin:0 0 .6rem;padding:.75rem 1rem;font:inherit;text-align:left;
color:var(--ink);background:var(--surface);border:1px solid var(--line);border-radius:.7rem;cursor:pointer}
.choice:hover{border-color:var(--teal)}
.choice:focus-visible,.button:focus-visible{outline:2px solid var(--teal);outline-offset:2px}
.choice .name{font-weight:600}
.choice .email{font-size:.88rem;color:var(--muted)}
.button{display:inline-block;margin-top:.6rem;padding:.6rem 1.1rem;border-radius:.6rem;background:var(--teal);color:#fff;text-decoration:none;font-weight:600}
.button:hover{background:var(--teal-dark)}
.notice{font-size:.85rem;color:var(--muted);margin-top:1.2rem}
`;

export interface PageOptions {
  status?: number;
  narrow?: boolean;
}

export function sendPage(res: ServerResponse, title: string, content: string, options: PageOptions = {}): void {
  const page = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1">
<title>${escapeHtml(title)} · Quorvi</title>
<style>${STYLE}</style>
</head><body>
<header><span class="mark" aria-hidden="true">Q</span><span class="product">Quorvi</span><span class="tag">Development workspace</span></header>
<main${options.narrow ? ' class="narrow"' : ''}><h1>${escapeHtml(title)}</h1>
${content}
</main>
</body></html>
`;
  res.writeHead(options.status ?? 200, {
    'content-type': 'text/html; charset=utf-8',
    'content-length': String(Buffer.byteLength(page)),
    'cache-control': 'no-store',
    'referrer-policy': 'no-referrer',
    'content-security-policy': "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'",
  });
  res.end(page);
}
