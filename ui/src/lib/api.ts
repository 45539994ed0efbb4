import { invoke, listen, type EventHandler } from '../shell/ipc';
import type {
  AppData,
  AwsProfile,
  CacheMeta,
  FolderListing,
  History,
  ImportFilePreview,
  MysqlConn,
  ObjectInfo,
  SnapshotInfo,
  VerifyResult,
} from './types';

/** One method per native command; argument keys are the command's own. */
export const api = {
  loadData: () => invoke<AppData>('load_data'),
  saveData: (data: AppData) => invoke<null>('save_data', { data }),
  loadHistory: () => invoke<History>('load_history'),
  listLocalAwsProfiles: () => invoke<string[]>('list_local_aws_profiles'),
  listBuckets: (profile: AwsProfile) => invoke<string[]>('list_buckets', { profile }),
  verifyAwsProfile: (profile: AwsProfile) => invoke<VerifyResult>('verify_aws_profile', { profile }),
  listS3Folder: (profile: AwsProfile, bucket: string, prefix: string) =>
    invoke<FolderListing>('list_s3_folder', { profile, bucket, prefix }),
  findLatest: (profile: AwsProfile, bucket: string, prefix: string) =>
    invoke<ObjectInfo | null>('find_latest', { profile, bucket, prefix }),
  detectMysql: () => invoke<string[]>('detect_mysql'),
  listDatabases: (conn: MysqlConn, configId: string) => invoke<string[]>('list_databases', { conn, configId }),
  runningImports: () => invoke<string[]>('running_imports'),
  startImport: (configId: string) => invoke<null>('start_import', { configId }),
  cancelImport: (configId: string) => invoke<null>('cancel_import', { configId }),
  restoreSnapshot: (configId: string, file: string) => invoke<null>('restore_snapshot', { configId, file }),
  listSnapshots: (configId: string) => invoke<SnapshotInfo[]>('list_snapshots', { configId }),
  deleteSnapshot: (configId: string, file: string) => invoke<null>('delete_snapshot', { configId, file }),
  cacheInfo: (configId: string) => invoke<CacheMeta | null>('cache_info', { configId }),
  clearCache: (configId: string) => invoke<null>('clear_cache', { configId }),
  purgeConfigFiles: (configId: string) => invoke<null>('purge_config_files', { configId }),
  runPostSql: (conn: MysqlConn, configId: string, database: string, sql: string) =>
    invoke<null>('run_post_sql', { conn, configId, database, sql }),
  exportConfig: (configId: string, path: string) => invoke<null>('export_config', { configId, path }),
  readImportFile: (path: string) => invoke<ImportFilePreview>('read_import_file', { path }),
};

export type Api = typeof api;

export type NativeEvent = 'import-progress' | 'import-log' | 'history-changed' | 'files-changed';

/** Subscribes to one native event; answers the unsubscribe operation. */
export function subscribe<T = unknown>(event: NativeEvent, handler: EventHandler<T>): Promise<() => void> {
  return listen<T>(event, handler);
}
