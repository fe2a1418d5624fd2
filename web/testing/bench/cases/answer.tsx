import { AnswerMessage } from '../../../assistant/markdown';
import { largeAnswer } from '../fixtures';
import { defineCases } from '../registry';

const large = largeAnswer();

export const cases = defineCases({
  name: 'answer-100kb',
  description: `answer of ${Math.round(large.answer.length / 1000)} KB: 60 formulas, 8 tables, 40 citations`,
  goalMs: 500,
  render: () => <AnswerMessage answer={large.answer} answerSegments={large.segments} citations={large.citations} fullWidth />,
});
