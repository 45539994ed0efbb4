import type { ImportConfig } from '../lib/types';

export function isFullyConfigured(c: ImportConfig): boolean {
  return c.awsProfileId !== '' && c.bucket !== '' && c.mysql.mysqlPath !== '' && c.database !== '';
}

export function hasPostSql(c: Pick<ImportConfig, 'postImportSql'>): boolean {
  return c.postImportSql.trim() !== '';
}
