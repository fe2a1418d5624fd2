// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SMALL_MEETING } from './fixtures/smallMeeting';
import { EXPORT_COPIED_MS, ExportMenu } from './ExportMenu';
import { noteMarkdown } from './markdown';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('ExportMenu', () => {
  it('saves the document under its file name and closes', () => {
    const save = vi.fn();
    render(<ExportMenu result={SMALL_MEETING} save={save} />);
    const trigger = screen.getByRole('button', { name: 'Export note' });
    fireEvent.click(trigger);
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    fireEvent.click(screen.getByRole('menuitem', { name: 'Download Markdown' }));
    expect(save).toHaveBeenCalledWith('launch-sync.md', noteMarkdown(SMALL_MEETING), 'text/markdown;charset=utf-8');
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('copies, shows "Copied" for a moment, then closes; a press outside closes it too', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    render(<ExportMenu result={SMALL_MEETING} save={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Export note' }));
    await act(async () => {
      fireEvent.click(screen.getByRole('menuitem', { name: 'Copy Markdown' }));
    });
    expect(writeText).toHaveBeenCalledWith(noteMarkdown(SMALL_MEETING));
    expect(screen.getByRole('menuitem', { name: 'Copied' })).toBeTruthy();
    act(() => vi.advanceTimersByTime(EXPORT_COPIED_MS));
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Export note' }));
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
