// Text forms of sizes, durations and times shown across the page.

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

function roundHalfAway(v: number, decimals: number): number {
  const f = 10 ** decimals;
  return (Math.sign(v) * Math.round(Math.abs(v) * f)) / f;
}

export function formatBytes(bytes: number): string {
  let v = bytes;
  let u = 0;
  while (v >= 1024 && u < UNITS.length - 1) {
    v /= 1024;
    u++;
  }
  const text = u === 0 ? String(roundHalfAway(v, 0)) : roundHalfAway(v, 1).toFixed(1);
  return `${text} ${UNITS[u]}`;
}

export function formatDuration(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '—';
  const total = Math.floor(seconds + 0.5);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m ${String(s).padStart(2, '0')}s`;
  return `${s}s`;
}

function toDate(t: string | number): Date | null {
  if (typeof t === 'string' && t.trim() === '') return null;
  const d = new Date(t);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** Date and time in the user's locale; an RFC 3339 text or milliseconds. Unreadable gives ''. */
export function formatDateTime(t: string | number): string {
  return toDate(t)?.toLocaleString() ?? '';
}

export function formatDate(t: string | number | null | undefined): string {
  if (t == null) return '';
  return toDate(t)?.toLocaleDateString() ?? '';
}

export function formatTimeOfDay(ms: number): string {
  return new Date(ms).toLocaleTimeString();
}
