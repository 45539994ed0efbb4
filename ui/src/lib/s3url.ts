export interface S3Location {
  bucket: string;
  prefix: string | null;
}

/** Reads "s3://bucket/prefix", "bucket/prefix" or "bucket"; prefix null when no "/" follows the bucket. */
export function parseS3Url(text: string): S3Location {
  const rest = text.trim().replace(/^s3:\/\//i, '').replace(/^\/+/, '');
  const slash = rest.indexOf('/');
  if (slash < 0) return { bucket: rest, prefix: null };
  return { bucket: rest.slice(0, slash), prefix: rest.slice(slash + 1) };
}

/** The same rule as the native newest-dump search. */
export function isDumpKey(key: string): boolean {
  return /\.(zip|gz|sql)$/i.test(key);
}
