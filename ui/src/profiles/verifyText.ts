import type { VerifyResult } from '../lib/types';

export function verifyText(r: VerifyResult): string {
  if (r.buckets === null) {
    return (
      `Connected as ${r.arn}.\n` +
      "This key can't list all buckets, which is normal for keys limited to one bucket. Type the bucket name when you set up an import."
    );
  }
  const n = r.buckets.length;
  return `Connected as ${r.arn}. ${n} bucket${n === 1 ? '' : 's'} visible.`;
}
