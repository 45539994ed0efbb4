// Records exchanged with the native side, in their JSON forms.

export type AwsProfileMode = 'named' | 'keys';

/** Secret fields: absent/null = the keychain holds a value (keep it); '' = none / remove; text = store. */
export type Secret = string | null | undefined;

export interface AwsProfile {
  id: string;
  name: string;
  region: string;
  mode: AwsProfileMode;
  profileName: string;
  accessKeyId: string;
  secretAccessKey?: Secret;
  sessionToken?: Secret;
}

export interface MysqlConn {
  mysqlPath: string;
  host: string;
  port: number;
  user: string;
  password?: Secret;
}

export interface SnapshotOpts {
  enabled: boolean;
  keep: number;
}

export interface ImportConfig {
  id: string;
  name: string;
  awsProfileId: string;
  bucket: string;
  prefix: string;
  mysql: MysqlConn;
  database: string;
  cacheDownloads: boolean;
  fastMode: boolean;
  snapshot: SnapshotOpts;
  postImportSql: string;
}

export interface AppData {
  awsProfiles: AwsProfile[];
  importConfigs: ImportConfig[];
}

export interface LastImport {
  key: string;
  finishedAt: string;
  ok: boolean;
  message: string;
}

export type History = Record<string, LastImport>;

export interface ObjectInfo {
  key: string;
  size: number;
  lastModified: string;
  etag: string;
}

export interface FolderListing {
  folders: string[];
  files: ObjectInfo[];
}

export interface VerifyResult {
  arn: string;
  account: string;
  buckets: string[] | null;
  bucketsError: string | null;
}

export interface CacheMeta {
  key: string;
  etag: string;
  size: number;
  file: string;
}

export interface SnapshotInfo {
  file: string;
  size: number;
  createdSecs: number;
}

export interface ExportedMysql {
  mysqlPath: string;
  host: string;
  port: number;
  user: string;
}

export interface ExportedAws {
  name: string;
  region: string;
  mode: AwsProfileMode;
  profileName: string;
}

export interface ExportedImport {
  name: string;
  bucket: string;
  prefix: string;
  database: string;
  mysql: ExportedMysql;
  cacheDownloads: boolean;
  fastMode: boolean;
  snapshot: SnapshotOpts;
  postImportSql: string;
  aws: ExportedAws;
}

export interface ExportFile {
  format: string;
  version: number;
  exportedAt: string;
  import: ExportedImport;
}

export interface ImportFilePreview {
  file: ExportFile;
  mysqlPathExists: boolean;
}

export type Stage =
  | 'locate'
  | 'download'
  | 'prepare'
  | 'snapshot'
  | 'wipe'
  | 'import'
  | 'post'
  | 'done'
  | 'error'
  | 'cancelled';

export interface ImportProgress {
  configId: string;
  stage: Stage;
  message: string;
  current: number;
  total: number;
  rate: number | null;
}

export interface ImportLogLine {
  configId: string;
  level: 'info' | 'error';
  line: string;
}
