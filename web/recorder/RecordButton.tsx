import { Button, buttonVariants, cn } from '../kit';
import { LineIcon } from './LineIcon';

export interface RecordButtonProps {
  recording: boolean;
  onRecord?: () => void;
}

/** The header's record action; without a handler it is only a label. */
export function RecordButton({ recording, onRecord }: RecordButtonProps) {
  const content = (
    <>
      <LineIcon name="record" className={cn(recording ? 'fill-red-600 text-red-600' : 'text-red-600')} />
      {recording ? 'Recording' : 'Record'}
    </>
  );
  if (!onRecord) {
    return <span className={cn(buttonVariants({ variant: 'secondary', size: 'sm' }), 'pointer-events-none')}>{content}</span>;
  }
  return (
    <Button variant="secondary" size="sm" onClick={onRecord}>
      {content}
    </Button>
  );
}
