import { parseS3Url } from '../lib/s3url';

/** The non-empty "/"-separated parts of a prefix. */
export function segments(prefix: string): string[] {
  return prefix.split('/').filter((s) => s !== '');
}

/** The prefix one level up, or null at the bucket root. */
export function parentPrefix(prefix: string): string | null {
  const segs = segments(prefix);
  if (segs.length === 0) return null;
  return segs
    .slice(0, -1)
    .map((s) => s + '/')
    .join('');
}

/** The prefix a crumb leads to: the segments up to and including index i. */
export function crumbPrefix(prefix: string, i: number): string {
  return segments(prefix)
    .slice(0, i + 1)
    .join('/') + '/';
}

/** A listed key or folder as shown under the current prefix. */
export function relativeName(full: string, prefix: string): string {
  return full.slice(prefix.length);
}

/** What a committed bucket text does to the draft's bucket and prefix. */
export function commitBucket(text: string, old: { bucket: string; prefix: string }) {
  const { bucket, prefix } = parseS3Url(text);
  return { bucket, prefix: prefix ?? (bucket === old.bucket ? old.prefix : '') };
}

/** A committed path: trimmed, without leading slashes; nothing is added at its end. */
export function commitPrefix(text: string): string {
  return text.trim().replace(/^\/+/, '');
}
