import type { ImportConfig } from '../lib/types';

// Fields in record order, so two records compare by what would be written for them.
function recordText(c: ImportConfig): string {
  const m = c.mysql;
  return JSON.stringify({
    id: c.id,
    name: c.name,
    awsProfileId: c.awsProfileId,
    bucket: c.bucket,
    prefix: c.prefix,
    mysql: { mysqlPath: m.mysqlPath, host: m.host, port: m.port, user: m.user, password: m.password },
    database: c.database,
    cacheDownloads: c.cacheDownloads,
    fastMode: c.fastMode,
    snapshot: { enabled: c.snapshot.enabled, keep: c.snapshot.keep },
    postImportSql: c.postImportSql,
  });
}

export function isChanged(draft: ImportConfig, saved: ImportConfig): boolean {
  return recordText(draft) !== recordText(saved);
}

/** Port field text: empty, 0 or no number gives 3306; anything else is kept as entered. */
export function portFromText(text: string): number {
  const n = Number(text);
  return !n ? 3306 : n;
}

/** "Keep last" text: no number, 0 or anything below 1 gives 1. */
export function keepFromText(text: string): number {
  const n = Number(text);
  return !n || n < 1 ? 1 : n;
}
