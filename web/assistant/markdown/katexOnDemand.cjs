// KaTeX builds large symbol and font tables when it is evaluated. Required
// from inside a function, the bundle evaluates it on the first formula rather
// than before the first screen paints.
let katex;
exports.renderToString = function renderToString(expression, options) {
  if (!katex) katex = require('katex');
  return katex.renderToString(expression, options);
};
