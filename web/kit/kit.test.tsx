// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cn } from './cn';
import { copyText } from './copyText';
import { Modal } from './Modal';
import { menuPlacement, selectPlacement } from './placement';
import { ProgressBar } from './ProgressBar';
import { SearchInput } from './SearchInput';
import { Select } from './Select';

afterEach(cleanup);

describe('cn', () => {
  it.each([
    [['px-4 py-2', 'px-3'], 'py-2 px-3'],
    [['bg-primary-ink text-white', 'bg-insight-action'], 'text-white bg-insight-action'],
    [['text-sm text-secondary-text', 'text-primary-text'], 'text-sm text-primary-text'],
    [['border border-border', { 'border-danger-border': true, hidden: false }], 'border border-danger-border'],
    [['h-11', ['sm:h-9', undefined, null, false]], 'h-11 sm:h-9'],
  ])('%j gives %j', (values, expected) => {
    expect(cn(...(values as Parameters<typeof cn>))).toBe(expected);
  });
});

describe('select placement', () => {
  const viewport = { left: 0, top: 0, width: 1280, height: 800 };
  it.each([
    ['below with room', { left: 100, top: 100, width: 180, height: 40 }, viewport, false, 3, { left: 100, width: 240, top: 144 }],
    ['wider trigger keeps its width', { left: 100, top: 100, width: 400, height: 40 }, viewport, false, 3, { left: 100, width: 400, top: 144 }],
    ['pushed in from the right edge', { left: 1200, top: 100, width: 60, height: 40 }, viewport, false, 3, { left: 1028, width: 240, top: 144 }],
    ['opens upwards near the bottom', { left: 100, top: 700, width: 180, height: 40 }, viewport, false, 3, { left: 100, width: 240, bottom: 104 }],
    // 44 × 2 + 8 = 96, plus the 12 px margin: 108 px below are just enough.
    ['exactly enough room below', { left: 100, top: 652, width: 180, height: 40 }, viewport, false, 2, { left: 100, width: 240, top: 696 }],
    ['one pixel short opens above', { left: 100, top: 653, width: 180, height: 40 }, viewport, false, 2, { left: 100, width: 240, bottom: 151 }],
    ['expected height stops at 288', { left: 100, top: 400, width: 180, height: 40 }, viewport, false, 50, { left: 100, width: 240, top: 444 }],
    ['inside a dialog: 4 px margins, relative to it', { left: 420, top: 300, width: 100, height: 40 }, { left: 400, top: 200, width: 200, height: 400 }, true, 2, { left: 4, width: 192, top: 144 }],
    ['inside a dialog near its bottom', { left: 420, top: 520, width: 100, height: 40 }, { left: 400, top: 200, width: 200, height: 400 }, true, 2, { left: 4, width: 192, bottom: 84 }],
  ])('%s', (_name, trigger, container, inDialog, count, expected) => {
    expect(selectPlacement(trigger, container, inDialog, count)).toEqual(expected);
  });
});

describe('menu placement', () => {
  it.each([
    // Four actions expect 200 px; more than that below opens downwards.
    ['201 px below: down', { left: 500, top: 559, width: 40, height: 40 }, 800, false, { left: 308, width: 232, top: 603 }],
    ['200 px below: up', { left: 500, top: 560, width: 40, height: 40 }, 800, false, { left: 308, width: 232, bottom: 244 }],
    ['compact is narrower', { left: 500, top: 100, width: 40, height: 40 }, 800, true, { left: 356, width: 184, top: 144 }],
    ['kept 12 px from the left edge', { left: 0, top: 100, width: 40, height: 40 }, 800, false, { left: 12, width: 232, top: 144 }],
    ['lower edge kept 12 px above the bottom', { left: 500, top: 790, width: 40, height: 10 }, 800, false, { left: 308, width: 232, bottom: 14 }],
  ])('%s', (_name, trigger, height, compact, expected) => {
    expect(menuPlacement(trigger, 1280, height, 4, compact)).toEqual(expected);
  });

  it('a narrow window narrows the menu', () => {
    expect(menuPlacement({ left: 100, top: 10, width: 40, height: 40 }, 200, 800, 2, false)).toEqual({
      left: 12,
      width: 176,
      top: 54,
    });
  });
});

describe('copyText', () => {
  it('uses the clipboard when it works', async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    await copyText('hello');
    expect(writeText).toHaveBeenCalledWith('hello');
  });

  it('a denied clipboard falls back to the copy command and restores focus and selection', async () => {
    vi.stubGlobal('navigator', { clipboard: { writeText: () => Promise.reject(new DOMException('denied', 'NotAllowedError')) } });
    document.body.innerHTML = '<p id="text">Keep this selected</p><button id="focus">x</button>';
    const button = document.getElementById('focus') as HTMLButtonElement;
    button.focus();
    const range = document.createRange();
    range.selectNodeContents(document.getElementById('text')!);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    let copied = '';
    document.execCommand = vi.fn(() => {
      copied = (document.activeElement as HTMLTextAreaElement).value;
      return true;
    });
    await copyText('the text');
    expect(copied).toBe('the text');
    expect(document.querySelector('textarea')).toBeNull();
    expect(document.activeElement).toBe(button);
    const selection = document.getSelection()!;
    expect(selection.rangeCount).toBe(1);
    expect(selection.getRangeAt(0).toString()).toBe('Keep this selected');
  });

  it('fails with "Copy failed" when nothing works', async () => {
    vi.stubGlobal('navigator', {});
    document.execCommand = vi.fn(() => false);
    await expect(copyText('x')).rejects.toThrow('Copy failed');
    expect(document.querySelector('textarea')).toBeNull();
  });
});

describe('Modal', () => {
  function Opener({ removeOpener = false }: { removeOpener?: boolean }) {
    const [open, setOpen] = useState(false);
    const [locked, setLocked] = useState(true);
    return (
      <>
        {!(removeOpener && open) ? (
          <button type="button" onClick={() => setOpen(true)}>
            Open
          </button>
        ) : null}
        <button type="button" onClick={() => setLocked(false)}>
          Unlock
        </button>
        <Modal open={open} title="Rename" closeLabel="Close rename" closeDisabled={locked} onClose={() => setOpen(false)}>
          <input aria-label="Name" />
          <button type="button" onClick={() => setLocked(false)}>
            Unlock inside
          </button>
        </Modal>
      </>
    );
  }

  it('closeDisabled ignores Escape and the backdrop until it is lifted; the focus returns to the opener', async () => {
    render(<Opener />);
    const opener = screen.getByRole('button', { name: 'Open' });
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole('dialog', { name: 'Rename' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    await act(() => new Promise(requestAnimationFrame));
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Name' }));

    fireEvent.keyDown(dialog, { key: 'Escape' });
    fireEvent.pointerDown(dialog);
    fireEvent.click(dialog);
    expect(screen.getByRole('button', { name: 'Close rename' })).toHaveProperty('disabled', true);
    expect(screen.queryByRole('dialog')).not.toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Unlock inside' }));
    fireEvent.pointerDown(dialog);
    fireEvent.click(dialog);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('a click that ends on the backdrop after starting inside does not close', () => {
    render(<Opener />);
    fireEvent.click(screen.getByRole('button', { name: 'Unlock' }));
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    const dialog = screen.getByRole('dialog');
    fireEvent.pointerDown(screen.getByRole('textbox', { name: 'Name' }));
    fireEvent.click(dialog);
    expect(screen.queryByRole('dialog')).not.toBeNull();
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('when the opener is gone the focus is not moved', () => {
    render(<Opener removeOpener />);
    fireEvent.click(screen.getByRole('button', { name: 'Unlock' }));
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    const input = screen.getByRole('textbox', { name: 'Name' });
    input.focus();
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(document.body);
  });
});

describe('Select and friends', () => {
  it.each([
    ['c', true, 'Sort: Newest', 'Newest'],
    ['b', true, 'Sort: Oldest', 'Oldest'],
    ['c', false, 'Sort', 'Newest'],
  ])('value %j (label visible %s) is named %j and shows %j', (value, labelVisible, name, shown) => {
    render(
      <Select
        label="Sort"
        value={value}
        labelVisible={labelVisible}
        onChange={() => {}}
        options={[
          { value: 'a', label: 'Newest' },
          { value: 'b', label: 'Oldest' },
        ]}
      />,
    );
    expect(screen.getByRole('button', { name }).textContent).toBe(shown);
  });

  it('an empty list shows the raw value', () => {
    render(<Select label="Sort" value="raw" options={[]} onChange={() => {}} />);
    expect(screen.getByRole('button', { name: 'Sort: raw' })).toBeTruthy();
  });

  it.each([
    [100, '0%'],
    [0, '-100%'],
    [40, '-60%'],
  ])('ProgressBar %d shifts its fill by %s', (value, shift) => {
    const { container } = render(<ProgressBar value={value} aria-label="Progress" />);
    expect((container.querySelector('[data-state] > div') as HTMLElement).style.transform).toBe(`translateX(${shift})`);
  });

  it('SearchInput clears itself and keeps the focus in the field', () => {
    function Search() {
      const [value, setValue] = useState('plan');
      return <SearchInput ariaLabel="Search Notes" clearLabel="Clear search" value={value} onChange={setValue} />;
    }
    render(<Search />);
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    const field = screen.getByRole('searchbox', { name: 'Search Notes' }) as HTMLInputElement;
    expect(field.value).toBe('');
    expect(document.activeElement).toBe(field);
    expect(screen.queryByRole('button', { name: 'Clear search' })).toBeNull();
  });
});
