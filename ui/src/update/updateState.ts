import type { Update } from '../shell/updater';

export const UPDATE_INTERVAL_MS = 21_600_000;
export const FIRST_CHECK_MS = 3_000;

export type UpdateState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'current' }
  | { kind: 'available'; update: Update }
  | { kind: 'downloading'; update: Update; done: number; total: number }
  | { kind: 'installed' }
  | { kind: 'error'; text: string };

/** A check started now would change nothing while one of these is under way. */
export function checkAllowed(s: UpdateState): boolean {
  return s.kind !== 'checking' && s.kind !== 'downloading' && s.kind !== 'installed';
}

export function dialogShown(s: UpdateState, open: boolean): boolean {
  return open && (s.kind === 'available' || s.kind === 'downloading' || s.kind === 'installed');
}

/** Fill of the download bar in percent, or null for an indeterminate bar. */
export function downloadPercent(done: number, total: number): number | null {
  return total > 0 ? Math.min(100, (done / total) * 100) : null;
}
