// A stand-in for the object the native shell injects: same calls, same reply and event shapes.
import { act } from '@testing-library/react';
import type { EventHandler } from '../shell/ipc';

type Args = Record<string, unknown>;

export interface FakeShell {
  calls: { cmd: string; args: Record<string, unknown> }[];
  /** Answer a command: a value, or a function of the arguments (throw to reject, return a promise to defer). */
  on(cmd: string, reply: (args: Args) => unknown): FakeShell;
  on(cmd: string, reply: unknown): FakeShell;
  emit(event: string, payload: unknown): void;
  /** Delivers one message on a channel the page opened for a streaming call. */
  send(channel: number, message: unknown): void;
  callsOf(cmd: string): Record<string, unknown>[];
  listeners(event: string): number;
}

export function installFakeShell(): FakeShell {
  const replies = new Map<string, unknown>();
  const handlers = new Map<string, Set<EventHandler>>();
  const calls: FakeShell['calls'] = [];
  const channels = new Map<number, (m: unknown) => void>();
  let nextChannel = 1;
  window.__TW_IPC__ = {
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      if (!replies.has(cmd)) return Promise.reject(`Command ${cmd} not found`);
      const r = replies.get(cmd);
      try {
        return Promise.resolve(typeof r === 'function' ? (r as (a: Args) => unknown)(args) : r);
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return Promise.resolve(() => {
        handlers.get(event)!.delete(handler);
      });
    },
    channel(cb) {
      channels.set(nextChannel, cb);
      return nextChannel++;
    },
    unchannel(id) {
      channels.delete(id);
    },
  };
  const fake: FakeShell = {
    calls,
    on(cmd: string, reply: unknown) {
      replies.set(cmd, reply);
      return fake;
    },
    emit(event, payload) {
      act(() => {
        for (const h of handlers.get(event) ?? []) h({ event, payload });
      });
    },
    send(channel, message) {
      act(() => channels.get(channel)?.(message));
    },
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    listeners: (event) => handlers.get(event)?.size ?? 0,
  };
  return fake;
}

/** A promise with its resolve and reject at hand, for answers a test releases later. */
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
