// The one place that touches the object the native shell injects into the page (window.__TW_IPC__).

export interface ShellEvent<T = unknown> {
  event: string;
  id?: number;
  payload: T;
}

export type EventHandler<T = unknown> = (event: ShellEvent<T>) => void;

/** What the native side injects before the page's script runs. */
export interface InjectedShell {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<() => Promise<void> | void>;
  channel(callback: (message: unknown) => void): number;
  unchannel(id: number): void;
}

declare global {
  interface Window {
    __TW_IPC__?: InjectedShell;
  }
}

function shell(): InjectedShell {
  const s = window.__TW_IPC__;
  if (!s) throw new Error('The native shell is not available');
  return s;
}

/** Calls a native command (or a "plugin:…" operation) with a JSON argument object. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return shell().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Registers a handler for events of one name; answers the operation that stops delivery. */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<() => void> {
  const un = await shell().listen(event, handler as EventHandler);
  return () => {
    void Promise.resolve(un()).catch(() => {});
  };
}

/** Runs one call that streams messages back to `onMessage` while it is under way. */
export async function invokeWithChannel<T = unknown>(
  cmd: string,
  key: string,
  onMessage: (message: unknown) => void,
  args: Record<string, unknown> = {},
): Promise<T> {
  const s = shell();
  const id = s.channel(onMessage);
  try {
    return (await s.invoke(cmd, { ...args, [key]: id })) as T;
  } finally {
    s.unchannel(id);
  }
}
