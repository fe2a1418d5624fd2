// The Markdown parser and its plugins build large tables when they are
// evaluated. Required from inside these functions, the bundle evaluates them
// when the first Markdown renders, not before the first screen paints. Each
// require names its package literally so that the bundler includes it.
const loaded = {};
exports.reactMarkdown = () => loaded.reactMarkdown || (loaded.reactMarkdown = require('react-markdown'));
exports.remarkGfm = () => loaded.remarkGfm || (loaded.remarkGfm = require('remark-gfm'));
exports.remarkMath = () => loaded.remarkMath || (loaded.remarkMath = require('remark-math'));
exports.rehypeKatex = () => loaded.rehypeKatex || (loaded.rehypeKatex = require('rehype-katex'));
