// A stand-in for the native bridge in unit tests: records every command and
// subscription, answers commands as the test says (also later, on demand),
// and emits events to the page's listeners.
import type { Snapshot } from '../recorder/types';
import type { QuorviNativeBridge } from '../shell/native';

/** The capture state as the native side reports it when nothing is recording, with `over` on top. */
export function captureSnapshot(over: Partial<Snapshot> = {}): Snapshot {
  return {
    recording: false,
    paused: false,
    elapsedMs: 0,
    microphone: null,
    system: null,
    microphoneName: null,
    microphoneReady: false,
    systemReady: false,
    draftReady: false,
    error: null,
    ...over,
  };
}

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>) => unknown;

export interface Deferred {
  /** Resolves once the command has been invoked, with its arguments. */
  readonly called: Promise<Record<string, unknown>>;
  resolve(value?: unknown): void;
  /** Rejects the way the native side does: with the sentence as a plain string. */
  reject(sentence: string): void;
}

interface Subscription {
  event: string;
  handler: (payload: unknown) => void;
  target?: string;
}

export interface FakeNative {
  readonly bridge: QuorviNativeBridge;
  readonly calls: RecordedCall[];
  /** The arguments of every call of one command, in order. */
  callsOf(cmd: string): Record<string, unknown>[];
  /** Answers every later call of `cmd` with `answer(args)`; a thrown string becomes the rejection. */
  answer(cmd: string, answer: Answer | unknown): void;
  /** Every later call of `cmd` fails with the sentence. */
  fail(cmd: string, sentence: string): void;
  /** The next call of `cmd` stays pending until the test settles it. */
  defer(cmd: string): Deferred;
  /** Delivers an event to the page's subscribers (all of them, or those of one target). */
  emit(event: string, payload: unknown, target?: string): void;
  /** The number of live subscriptions to an event. */
  listenerCount(event: string): number;
  uninstall(): void;
}

export interface FakeNativeOptions {
  label?: string;
  fetch?: typeof fetch;
  audioBase?: string;
  /** Initial answers, as for `answer`. */
  answers?: Record<string, Answer | unknown>;
}

export function installFakeNative(options: FakeNativeOptions = {}): FakeNative {
  const calls: RecordedCall[] = [];
  const answers = new Map<string, Answer>();
  const deferred = new Map<
    string,
    Array<{ outcome: Promise<unknown>; markCalled: (args: Record<string, unknown>) => void }>
  >();
  const subscriptions = new Set<Subscription>();

  const setAnswer = (cmd: string, answer: Answer | unknown) => {
    answers.set(cmd, typeof answer === 'function' ? (answer as Answer) : () => answer);
  };
  for (const [cmd, answer] of Object.entries(options.answers ?? {})) setAnswer(cmd, answer);

  const bridge: QuorviNativeBridge = {
    label: options.label ?? 'main',
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const waiting = deferred.get(cmd)?.shift();
      if (waiting) {
        waiting.markCalled(args);
        return waiting.outcome;
      }
      const answer = answers.get(cmd);
      if (!answer) return Promise.reject(`No fake answer for ${cmd}.`);
      try {
        return Promise.resolve(answer(args));
      } catch (thrown) {
        return Promise.reject(thrown);
      }
    },
    listen(event, handler, target) {
      const subscription: Subscription = { event, handler, target };
      subscriptions.add(subscription);
      return Promise.resolve(() => {
        subscriptions.delete(subscription);
      });
    },
  };
  if (options.fetch) bridge.fetch = options.fetch;
  if (options.audioBase !== undefined) bridge.audioBase = options.audioBase;
  window.__quorviNative = bridge;

  return {
    bridge,
    calls,
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd).map((call) => call.args),
    answer: setAnswer,
    fail: (cmd, sentence) => setAnswer(cmd, () => {
      throw sentence;
    }),
    defer(cmd) {
      let resolve!: (value: unknown) => void;
      let reject!: (sentence: string) => void;
      const outcome = new Promise<unknown>((onResolve, onReject) => {
        resolve = onResolve;
        reject = onReject;
      });
      let markCalled!: (args: Record<string, unknown>) => void;
      const called = new Promise<Record<string, unknown>>((onCalled) => {
        markCalled = onCalled;
      });
      const queue = deferred.get(cmd) ?? [];
      queue.push({ outcome, markCalled });
      deferred.set(cmd, queue);
      return { called, resolve: (value) => resolve(value === undefined ? null : value), reject };
    },
    emit(event, payload, target) {
      for (const subscription of [...subscriptions]) {
        if (subscription.event !== event) continue;
        if (target !== undefined && subscription.target !== undefined && subscription.target !== target) continue;
        subscription.handler(payload);
      }
    },
    listenerCount: (event) => [...subscriptions].filter((subscription) => subscription.event === event).length,
    uninstall() {
      if (window.__quorviNative === bridge) delete window.__quorviNative;
    },
  };
}
