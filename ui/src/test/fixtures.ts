import type { AppData, AwsProfile, ImportConfig } from '../lib/types';
import { installFakeShell } from './fakeShell';

export const profileP = (over: Partial<AwsProfile> = {}): AwsProfile => ({
  id: 'p1',
  name: 'Production',
  region: 'eu-west-1',
  mode: 'named',
  profileName: 'prod',
  accessKeyId: '',
  ...over,
});

export const configC = (over: Partial<ImportConfig> = {}): ImportConfig => ({
  id: 'c1',
  name: 'Prod DB',
  awsProfileId: 'p1',
  bucket: 'my-bucket',
  prefix: 'backups/',
  mysql: { mysqlPath: '/usr/bin/mysql', host: '127.0.0.1', port: 3306, user: 'root' },
  database: 'app',
  cacheDownloads: true,
  fastMode: true,
  snapshot: { enabled: true, keep: 3 },
  postImportSql: '',
  ...over,
});

/** A shell whose commands answer as on an empty machine; tests override what they look at. */
export function shellWith(data: AppData) {
  return installFakeShell()
    .on('load_data', () => data)
    .on('load_history', {})
    .on('save_data', null)
    .on('list_local_aws_profiles', [])
    .on('detect_mysql', [])
    .on('list_buckets', [])
    .on('list_s3_folder', { folders: [], files: [] })
    .on('find_latest', null)
    .on('cache_info', null)
    .on('list_snapshots', [])
    .on('purge_config_files', null)
    .on('plugin:app|version', '0.1.3');
}
