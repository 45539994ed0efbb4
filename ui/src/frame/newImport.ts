import { newId } from '../lib/ids';
import type { AppData, ImportConfig } from '../lib/types';

/** The record the "New import" buttons save at once. */
export function newImportConfig(data: AppData): ImportConfig {
  return {
    id: newId(),
    name: 'New import',
    awsProfileId: data.awsProfiles[0]?.id ?? '',
    bucket: '',
    prefix: '',
    mysql: { mysqlPath: '', host: '127.0.0.1', port: 3306, user: 'root', password: '' },
    database: '',
    cacheDownloads: true,
    fastMode: true,
    snapshot: { enabled: true, keep: 3 },
    postImportSql: '',
  };
}
