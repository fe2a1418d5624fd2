// What the rehype-katex step sees as "katex" in the app build (see vite.config.ts).
import { renderToString } from './katexOnDemand.cjs';

export default { renderToString };
