import { formatBytes, formatDuration } from '../lib/format';
import type { ImportProgress } from '../lib/types';

export type BarKind = 'measured' | 'indeterminate' | 'none';

export interface ProgressMeta {
  bar: BarKind;
  percent: number | null;
  left: string;
  right: string;
}

const MEASURED = ['download', 'import', 'snapshot'];
const UNMEASURED = ['locate', 'prepare', 'wipe', 'post'];

export function progressMeta(p: ImportProgress): ProgressMeta {
  const rate = p.rate ?? 0;
  const percent = p.total > 0 ? Math.min(100, (p.current / p.total) * 100) : null;
  const remaining = rate > 0 && p.total > 0 ? (p.total - p.current) / rate : null;
  if (!MEASURED.includes(p.stage)) {
    return { bar: UNMEASURED.includes(p.stage) ? 'indeterminate' : 'none', percent: null, left: '', right: '' };
  }
  let left = formatBytes(p.current);
  if (p.total > 0) left += ' / ' + formatBytes(p.total);
  if (percent !== null) left += ' · ' + percent.toFixed(1) + '%';
  let right = '';
  if (rate > 0) {
    right = formatBytes(rate) + '/s';
    if (remaining !== null) right += ' · ' + formatDuration(remaining) + ' left';
  }
  return { bar: percent === null ? 'indeterminate' : 'measured', percent, left, right };
}
