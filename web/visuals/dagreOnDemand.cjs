// dagre is evaluated on the first concept map, not before the first screen paints.
let dagre;
exports.dagre = function () {
  if (!dagre) dagre = require('@dagrejs/dagre');
  return dagre;
};
