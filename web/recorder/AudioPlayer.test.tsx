// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AudioPlayer } from './AudioPlayer';

let play: ReturnType<typeof vi.fn>;

beforeEach(() => {
  play = vi.fn(async () => {});
  HTMLMediaElement.prototype.play = play as unknown as HTMLMediaElement['play'];
  HTMLMediaElement.prototype.pause = vi.fn();
  HTMLMediaElement.prototype.load = vi.fn();
});

afterEach(cleanup);

function audioElement(): HTMLAudioElement {
  return document.querySelector('audio')!;
}

function setMedia(element: HTMLAudioElement, fields: Partial<Record<'duration' | 'currentTime', number>>) {
  for (const [name, value] of Object.entries(fields)) {
    Object.defineProperty(element, name, { configurable: true, writable: true, value });
  }
}

describe('AudioPlayer', () => {
  it('shows the given length until the media knows its own, and follows the position', () => {
    render(<AudioPlayer src="http://127.0.0.1:9/a" durationMs={3_725_000} />);
    expect(screen.getByText('0:00 / 1:02:05')).toBeTruthy();
    const element = audioElement();
    setMedia(element, { duration: 90 });
    fireEvent.loadedMetadata(element);
    setMedia(element, { currentTime: 61.7 });
    fireEvent.timeUpdate(element);
    expect(screen.getByText('1:01 / 1:30')).toBeTruthy();
  });

  it('without any length the time reads "—" and restart and the slider are disabled', () => {
    render(<AudioPlayer src="http://127.0.0.1:9/a" durationMs={0} />);
    expect(screen.getByText('0:00 / —')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Restart recording' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('slider', { name: 'Recording position' })).toHaveProperty('disabled', true);
  });

  it('plays from the resolved address and pauses on the second press', async () => {
    const resolveSource = vi.fn(async () => 'http://127.0.0.1:9/signed');
    render(<AudioPlayer resolveSource={resolveSource} durationMs={10_000} footer={<span>Kept for 30 days</span>} />);
    fireEvent.click(screen.getByRole('button', { name: 'Play recording' }));
    await waitFor(() => expect(play).toHaveBeenCalledTimes(1));
    expect(audioElement().getAttribute('src')).toBe('http://127.0.0.1:9/signed');
    fireEvent.play(audioElement());
    fireEvent.click(screen.getByRole('button', { name: 'Pause recording' }));
    expect(HTMLMediaElement.prototype.pause).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Kept for 30 days')).toBeTruthy();
  });

  it.each<[string, () => void]>([
    [
      'a refused play',
      () => {
        play.mockRejectedValueOnce(new Error('NotAllowedError'));
        fireEvent.click(screen.getByRole('button', { name: 'Play recording' }));
      },
    ],
    ['a media error', () => fireEvent.error(audioElement())],
  ])('%s shows "Recording unavailable" in place of the footer and disables play', async (_name, fail) => {
    render(<AudioPlayer src="http://127.0.0.1:9/a" durationMs={10_000} footer={<span>Footer</span>} />);
    fail();
    await screen.findByText('Recording unavailable');
    expect(screen.queryByText('Footer')).toBeNull();
    expect(screen.getByRole('button', { name: 'Play recording' })).toHaveProperty('disabled', true);
  });

  it('seeking with the slider moves the element, and restart goes back to the start', () => {
    render(<AudioPlayer src="http://127.0.0.1:9/a" durationMs={10_000} />);
    const element = audioElement();
    setMedia(element, { currentTime: 0 });
    act(() => {
      fireEvent.change(screen.getByRole('slider', { name: 'Recording position' }), { target: { value: '7.5' } });
    });
    expect(element.currentTime).toBe(7.5);
    expect(screen.getByText('0:07 / 0:10')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Restart recording' }));
    expect(element.currentTime).toBe(0);
    expect(play).not.toHaveBeenCalled();
  });

  it('a place chosen before the first play of an address resolved at play time is kept', async () => {
    render(<AudioPlayer resolveSource={async () => 'http://127.0.0.1:9/late'} durationMs={7_200_000} />);
    const element = audioElement();
    // Like a media element, a new address starts the position again at 0.
    let time = 0;
    Object.defineProperty(element, 'currentTime', { configurable: true, get: () => time, set: (v: number) => (time = v) });
    Object.defineProperty(element, 'src', { configurable: true, get: () => '', set: () => (time = 0) });
    act(() => {
      fireEvent.change(screen.getByRole('slider', { name: 'Recording position' }), { target: { value: '5400' } });
    });
    fireEvent.click(screen.getByRole('button', { name: 'Play recording' }));
    await waitFor(() => expect(play).toHaveBeenCalled());
    expect(element.currentTime).toBe(5400);
  });

  it('an unavailable recording cannot be played', () => {
    render(<AudioPlayer src="http://127.0.0.1:9/a" durationMs={10_000} unavailable />);
    expect(screen.getByRole('button', { name: 'Play recording' })).toHaveProperty('disabled', true);
    expect(screen.getByText('Recording unavailable')).toBeTruthy();
  });
});
