import { describe, expect, it } from 'vitest';
import { formatBytes, formatDuration } from './format';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1_048_575, '1024.0 KB'],
    [1024 * 1024 * 1.25, '1.3 MB'],
    [1_099_511_627_776, '1.0 TB'],
    [1024 * 1_099_511_627_776, '1024.0 TB'],
    [4096 * 1_099_511_627_776, '4096.0 TB'],
  ])('%d bytes read %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe('formatDuration', () => {
  it.each([
    [-1, '—'],
    [Infinity, '—'],
    [NaN, '—'],
    [0, '0s'],
    [59.4, '59s'],
    [59.5, '1m 00s'],
    [61, '1m 01s'],
    [65, '1m 05s'],
    [3599, '59m 59s'],
    [3600, '1h 0m'],
    [3661, '1h 1m'],
    [90061, '25h 1m'],
  ])('%d seconds read %s', (s, text) => {
    expect(formatDuration(s)).toBe(text);
  });
});
