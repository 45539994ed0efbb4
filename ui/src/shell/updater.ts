import { invoke, invokeWithChannel } from './ipc';

export interface Update {
  version: string;
  currentVersion: string;
  date?: string | null;
  body?: string | null;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };

/** A newer release offered by the configured server, or null. */
export const checkForUpdate = () => invoke<Update | null>('plugin:updater|check');

/** Downloads, verifies and installs the release offered by the last check. */
export const downloadAndInstall = (onEvent: (e: DownloadEvent) => void) =>
  invokeWithChannel<null>('plugin:updater|download_and_install', 'onEvent', (m) => onEvent(m as DownloadEvent));
