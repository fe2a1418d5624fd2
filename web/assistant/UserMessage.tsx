import { MessageFooter } from './markdown';

export interface UserMessageProps {
  content: string;
  createdAt?: string;
}

export function UserMessage({ content, createdAt }: UserMessageProps) {
  return (
    <div className="flex justify-end">
      <div role="group" aria-label="You asked" className="max-w-[84%]">
        <div className="whitespace-pre-wrap break-words rounded-2xl rounded-br-md bg-primary-ink px-3.5 py-2 text-sm text-white">
          {content}
        </div>
        <MessageFooter text={content} label="Copy your message" createdAt={createdAt} align="right" />
      </div>
    </div>
  );
}
