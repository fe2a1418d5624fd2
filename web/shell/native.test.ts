import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  hasNative,
  invoke,
  listen,
  nativeAudioBase,
  nativeFetch,
  type QuorviNativeBridge,
} from './native';

function installBridge(overrides: Partial<QuorviNativeBridge> = {}): QuorviNativeBridge {
  const bridge: QuorviNativeBridge = {
    label: 'main',
    invoke: vi.fn(async () => ({ ok: true })),
    listen: vi.fn(async () => () => {}),
    ...overrides,
  };
  window.__quorviNative = bridge;
  return bridge;
}

beforeEach(() => {
  vi.stubGlobal('window', {});
});

describe('without the bridge', () => {
  it('invoke rejects with a sentence, listen gives a harmless unlisten', async () => {
    expect(hasNative()).toBe(false);
    const error = await invoke('auth_token').catch((e: unknown) => e);
    expect(typeof error).toBe('string');
    expect(error).toMatch(/\.$/);
    const unlisten = await listen('capture-state', () => {});
    expect(() => unlisten()).not.toThrow();
    expect(nativeFetch()).toBeUndefined();
    expect(nativeAudioBase()).toBe('quorvi-audio://localhost/');
  });
});

describe('with the bridge', () => {
  it('invoke passes the command and arguments and returns the result', async () => {
    const bridge = installBridge();
    expect(hasNative()).toBe(true);
    await expect(invoke('capture_start', { deviceId: 'mic-1' })).resolves.toEqual({ ok: true });
    await invoke('capture_state');
    expect(bridge.invoke).toHaveBeenNthCalledWith(1, 'capture_start', { deviceId: 'mic-1' });
    expect(bridge.invoke).toHaveBeenNthCalledWith(2, 'capture_state', {});
  });

  it('a command’s error sentence reaches the caller unchanged', async () => {
    installBridge({ invoke: () => Promise.reject('Sign in to Quorvi first.') });
    await expect(invoke('auth_token')).rejects.toBe('Sign in to Quorvi first.');
  });

  it('listen hands over the target only when one is given', async () => {
    const unlisten = () => {};
    const bridge = installBridge({ listen: vi.fn(async () => unlisten) });
    const handler = () => {};
    await expect(listen('workspace-open', handler)).resolves.toBe(unlisten);
    await listen('capture-state', handler, 'recorder');
    expect(bridge.listen).toHaveBeenNthCalledWith(1, 'workspace-open', handler);
    expect(bridge.listen).toHaveBeenNthCalledWith(2, 'capture-state', handler, 'recorder');
  });

  it('nativeFetch calls the bridge’s fetch with the bridge as receiver', async () => {
    let receiver: unknown;
    const bridge = installBridge({
      fetch: async function (this: unknown) {
        receiver = this;
        return new Response('{}');
      } as unknown as typeof fetch,
    });
    const facility = nativeFetch();
    expect(facility).toBeDefined();
    await facility!('http://127.0.0.1:4000/x');
    expect(receiver).toBe(bridge);
  });

  it.each([
    ['http://127.0.0.1:5123/s3cr3t/', 'http://127.0.0.1:5123/s3cr3t/'],
    [undefined, 'quorvi-audio://localhost/'],
    ['', 'quorvi-audio://localhost/'],
  ])('audio base %j gives %j', (audioBase, expected) => {
    installBridge({ audioBase });
    expect(nativeAudioBase()).toBe(expected);
  });
});
