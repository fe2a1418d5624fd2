// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { captureSnapshot, installFakeNative, type FakeNative } from '../testing/fakeNative';
import { RecorderControls } from './RecorderControls';
import { OVERLAY_FALLBACK_STATUS, RecorderOverlay } from './RecorderOverlay';
import { useCaptureState } from './useCaptureState';

const RECORDING = captureSnapshot({
  recording: true,
  elapsedMs: 61_000,
  microphone: 0.3,
  system: 0.125,
  microphoneName: 'USB Microphone',
  microphoneReady: true,
  systemReady: true,
});

let native: FakeNative;

beforeEach(() => {
  native = installFakeNative({
    label: 'recorder',
    answers: { capture_state: RECORDING, capture_pause: null, capture_stop: null, capture_overlay: null, capture_move_overlay: null },
  });
});

afterEach(() => {
  cleanup();
  native.uninstall();
});

describe('useCaptureState', () => {
  it.each([
    ['no event came meanwhile: the answer is shown', false, 'answer'],
    ['an event came meanwhile: the older answer is dropped', true, 'event'],
  ])('%s', async (_name, eventFirst, expected) => {
    const request = native.defer('capture_state');
    const { result } = renderHook(() => useCaptureState());
    await request.called;
    const final = captureSnapshot({ draftReady: true });
    if (eventFirst) act(() => native.emit('capture-state', final));
    await act(async () => request.resolve(captureSnapshot({ recording: true, elapsedMs: 900 })));
    expect(result.current).toEqual(expected === 'event' ? final : captureSnapshot({ recording: true, elapsedMs: 900 }));
    act(() => native.emit('capture-state', captureSnapshot({ elapsedMs: 1 })));
    expect(result.current?.elapsedMs).toBe(1);
  });

  it('with a view, renders again only when that part of the snapshot changes', async () => {
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return useCaptureState(({ recording, draftReady }) => ({ recording, draftReady }));
    });
    await waitFor(() => expect(result.current).toEqual({ recording: true, draftReady: false }));
    const settled = renders;
    for (let ms = 100; ms <= 1000; ms += 100) {
      act(() => native.emit('capture-state', { ...RECORDING, elapsedMs: ms, microphone: ms / 2000 }));
    }
    expect(renders).toBe(settled);
    act(() => native.emit('capture-state', captureSnapshot({ draftReady: true })));
    expect(result.current).toEqual({ recording: false, draftReady: true });
    expect(renders).toBe(settled + 1);
  });

  it('a failed answer is ignored and the subscription ends on unmount', async () => {
    native.fail('capture_state', 'Unavailable.');
    const { result, unmount } = renderHook(() => useCaptureState());
    await waitFor(() => expect(native.callsOf('capture_state')).toHaveLength(1));
    expect(result.current).toBeNull();
    unmount();
    expect(native.listenerCount('capture-state')).toBe(0);
  });
});

async function renderOverlay() {
  render(<RecorderOverlay />);
  return screen.findByRole('button', { name: 'Stop recording' });
}

describe('recording controls page', () => {
  it('renders nothing without a running recording, and collapses between recordings', async () => {
    native.answer('capture_state', captureSnapshot());
    const { container } = render(<RecorderOverlay />);
    await waitFor(() => expect(native.callsOf('capture_state')).toHaveLength(1));
    expect(container.innerHTML).toBe('');

    act(() => native.emit('capture-state', RECORDING));
    await screen.findByRole('button', { name: 'Stop recording' });
    act(() => native.emit('capture-expanded', { expanded: true, growsRight: true, growsDown: false }));
    expect(screen.getByRole('timer', { name: 'Elapsed time' }).textContent).toBe('01:01');
    act(() => native.emit('capture-state', captureSnapshot({ draftReady: true })));
    expect(container.innerHTML).toBe('');
    act(() => native.emit('capture-state', RECORDING));
    expect(screen.queryByRole('timer')).toBeNull();
    expect(screen.getByRole('button', { name: 'Expand recording details' })).toBeTruthy();
  });

  it('expanded: timer, pause and one meter row per source with its lit segments', async () => {
    await renderOverlay();
    fireEvent.click(screen.getByRole('button', { name: 'Expand recording details' }));
    await waitFor(() => expect(native.callsOf('capture_overlay')).toEqual([{ expanded: true }]));
    act(() => native.emit('capture-expanded', { expanded: true, growsRight: false, growsDown: true }));
    const panel = document.querySelector('[data-expanded]')!;
    expect(panel.getAttribute('data-grows-down')).toBe('true');
    expect(screen.getByText('Recording')).toBeTruthy();
    expect(screen.getByText('USB Microphone')).toBeTruthy();
    expect(screen.getByText('Audio from other apps')).toBeTruthy();
    const lit = [...document.querySelectorAll('[data-lit]')].map((meter) => meter.getAttribute('data-lit'));
    expect(lit).toEqual(['3', '1']);

    act(() => native.emit('capture-state', { ...RECORDING, paused: true, systemReady: false }));
    expect(screen.getByText('Paused')).toBeTruthy();
    expect(screen.getByText('Reconnecting…')).toBeTruthy();
    expect([...document.querySelectorAll('[data-lit]')].map((m) => m.getAttribute('data-lit'))).toEqual(['0']);
    fireEvent.click(screen.getByRole('button', { name: 'Resume recording' }));
    await waitFor(() => expect(native.callsOf('capture_pause')).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: 'Collapse recording details' }));
    await waitFor(() => expect(native.callsOf('capture_overlay')).toEqual([{ expanded: true }, { expanded: false }]));
  });

  it('the stop button follows every snapshot, and the meters and timer their own steps', async () => {
    await renderOverlay();
    act(() => native.emit('capture-expanded', { expanded: true, growsRight: false, growsDown: true }));
    const group = document.querySelector<HTMLElement>('.recorder-stop-bars')!;
    const bars = [...document.querySelectorAll<HTMLElement>('.recorder-stop-bar')];
    const meters = () => [...document.querySelectorAll('[data-lit]')].map((m) => m.getAttribute('data-lit'));
    act(() => native.emit('capture-state', RECORDING));
    expect(group.style.transform).toBe('scaleY(0.839)'); // 0.77 + 0.23 × 0.3
    expect(bars).toHaveLength(5);
    for (const bar of bars) expect(bar.style.transform).toMatch(/^scaleY\(0\.\d{3}|^scaleY\(1\.000/);

    act(() => native.emit('capture-state', { ...RECORDING, elapsedMs: 61_900, microphone: 1, system: 0 }));
    expect(group.style.transform).toBe('scaleY(1.000)');
    expect(meters()).toEqual(['8', '0']);
    expect(screen.getByRole('timer').textContent).toBe('01:01');
    act(() => native.emit('capture-state', { ...RECORDING, elapsedMs: 62_000, microphone: 0.99, system: null }));
    expect(group.style.transform).toBe('scaleY(0.998)');
    expect(meters()).toEqual(['8']);
    expect(screen.getByRole('timer').textContent).toBe('01:02');
  });

  it('a refused command leaves the menu-bar hint for screen readers, cleared by the next command', async () => {
    native.fail('capture_stop', 'There’s no active recording.');
    const stop = await renderOverlay();
    fireEvent.click(stop);
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe(OVERLAY_FALLBACK_STATUS));
    native.defer('capture_pause');
    fireEvent.click(screen.getByRole('button', { name: 'Expand recording details' }));
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe(''));
  });

  it('dragging the grip sends each change of screen position once, adding up to the whole move', async () => {
    await renderOverlay();
    const grip = screen.getByTitle('Drag to move the recorder');
    const at = (screenX: number, screenY: number, over: Record<string, unknown> = {}) => ({
      pointerId: 1,
      isPrimary: true,
      button: 0,
      screenX,
      screenY,
      ...over,
    });
    fireEvent.pointerDown(grip, at(100, 200, { button: 2 }));
    fireEvent.pointerMove(grip, at(150, 250));
    expect(native.callsOf('capture_move_overlay')).toEqual([]);

    fireEvent.pointerDown(grip, at(100, 200));
    fireEvent.pointerMove(grip, at(103, 198));
    fireEvent.pointerMove(grip, at(103, 198));
    fireEvent.pointerMove(grip, at(90, 230, { pointerId: 2 }));
    fireEvent.pointerMove(grip, at(110, 190));
    fireEvent.pointerUp(grip, at(111, 195));
    fireEvent.lostPointerCapture(grip, at(111, 195));
    fireEvent.pointerMove(grip, at(300, 300));

    const moves = native.callsOf('capture_move_overlay');
    expect(moves).toEqual([
      { dx: 3, dy: -2 },
      { dx: 7, dy: -8 },
      { dx: 1, dy: 5 },
    ]);
    const sum = moves.reduce<{ dx: number; dy: number }>(
      (total, move) => ({ dx: total.dx + Number(move.dx), dy: total.dy + Number(move.dy) }),
      { dx: 0, dy: 0 },
    );
    expect(sum).toEqual({ dx: 11, dy: -5 });
  });
});

describe('RecorderControls expand button', () => {
  // lucide marks each icon with its name in the class list.
  const chevron = (expanded: boolean, growsDown: boolean) => {
    const { container, unmount } = render(
      <RecorderControls
        state={RECORDING}
        layout={{ expanded, growsRight: false, growsDown }}
        onPause={() => {}}
        onStop={() => {}}
        onExpand={() => {}}
        dragHandlers={{ onPointerDown() {}, onPointerMove() {}, onPointerUp() {}, onLostPointerCapture() {} }}
      />,
    );
    const button = container.querySelector('button[aria-expanded]')!;
    const name = /lucide-(chevron-\w+)/.exec(button.querySelector('svg')!.getAttribute('class') ?? '')?.[1];
    const titled = Array.from(container.querySelectorAll('button')).filter((b) => b.hasAttribute('title'));
    unmount();
    return { name, titled: titled.length };
  };

  it.each([
    ['grows up', false, 'chevron-down', 'chevron-up'],
    ['grows down', true, 'chevron-up', 'chevron-down'],
  ])('%s: expanded it points at the details, collapsed the other way', (_name, growsDown, collapsed, expanded) => {
    expect(chevron(false, growsDown).name).toBe(collapsed);
    expect(chevron(true, growsDown).name).toBe(expanded);
  });

  it('its buttons carry no tooltip that would stay up over the stop button after a click', () => {
    expect(chevron(true, false).titled).toBe(0);
  });
});
