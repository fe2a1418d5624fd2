// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiRequestError } from '../../api';
import { PEOPLE_MAX, peopleFieldValue, queuedJob } from './context';
import { RecordingContextForm } from './RecordingContextForm';

afterEach(cleanup);

describe('people field', () => {
  it('joins names kept on three lines into one line', () => {
    expect(peopleFieldValue('Ada\nGrace\r\nAlan')).toBe('Ada, Grace, Alan');
  });

  it('joins with a bare comma when the spaces would not fit', () => {
    const names = Array.from({ length: 2_500 }, () => 'Abc').join('\n');
    expect(names.replace(/\n/g, ', ').length).toBeGreaterThan(PEOPLE_MAX);
    expect(peopleFieldValue(names)).toBe(names.replace(/\n/g, ','));
  });
});

describe('queued job', () => {
  it('takes the Job out of {data: Job}', () => {
    const job = { id: 'job_1', status: 'queued', mode: 'meeting' };
    expect(queuedJob({ data: job })).toBe(job);
  });

  it.each([[{}], [{ data: null }], [{ data: { ok: true } }], [null], ['done']])('refuses %j with the client’s error', (reply) => {
    expect(() => queuedJob(reply)).toThrow(ApiRequestError);
  });
});

describe('RecordingContextForm', () => {
  it('follows the saved context until edited, then sends only what is not blank', () => {
    const onSubmit = vi.fn();
    const onEdit = vi.fn();
    const { rerender } = render(
      <RecordingContextForm mode="meeting" context={{ people: 'Ada\nGrace' }} submitLabel="Update note" onSubmit={onSubmit} onEdit={onEdit} />,
    );
    const people = screen.getByLabelText('Who was on the call?') as HTMLInputElement;
    expect(people.value).toBe('Ada, Grace');
    rerender(
      <RecordingContextForm mode="meeting" context={{ people: 'Alan' }} submitLabel="Update note" onSubmit={onSubmit} onEdit={onEdit} />,
    );
    expect(people.value).toBe('Alan');
    fireEvent.change(people, { target: { value: '  Alan, Edsger  ' } });
    expect(onEdit).toHaveBeenCalledTimes(1);
    rerender(
      <RecordingContextForm mode="meeting" context={{ people: 'Someone else' }} submitLabel="Update note" onSubmit={onSubmit} onEdit={onEdit} />,
    );
    expect(people.value).toBe('  Alan, Edsger  ');
    fireEvent.click(screen.getByRole('button', { name: 'Update note · 1 generation' }));
    expect(onSubmit).toHaveBeenCalledWith({ expectedGenerationCost: 1, people: 'Alan, Edsger' });
  });

  it('reveals the extra field, offers the included form and shows the fallback error', () => {
    const onSubmit = vi.fn();
    render(
      <RecordingContextForm mode="study" context={null} included submitLabel="Update note" error={new Error('')} onSubmit={onSubmit} />,
    );
    const submit = screen.getByRole('button', { name: 'Update note' }) as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '+ Add anything else that might help' }));
    fireEvent.change(screen.getByLabelText('Anything else that might help'), { target: { value: ' Sam owns it. ' } });
    fireEvent.click(submit);
    expect(onSubmit).toHaveBeenCalledWith({ expectedGenerationCost: 0, additionalContext: 'Sam owns it.' });
    expect(screen.getByText('This update won’t count toward your monthly Note limit.')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('Something went wrong.');
    expect(screen.getByLabelText('Who was speaking?')).toBeTruthy();
  });
});
