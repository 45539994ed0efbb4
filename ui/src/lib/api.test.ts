import { describe, expect, it } from 'vitest';
import { installFakeShell } from '../test/fakeShell';
import { api, subscribe } from './api';
import type { AppData, AwsProfile, MysqlConn } from './types';

const profile = { id: 'p1', name: 'P', region: '', mode: 'named', profileName: '', accessKeyId: '' } as AwsProfile;
const conn: MysqlConn = { mysqlPath: '/usr/bin/mysql', host: '127.0.0.1', port: 3306, user: 'root' };
const data: AppData = { awsProfiles: [profile], importConfigs: [] };

describe('api', () => {
  // Each method must reach its command with exactly the command's argument keys.
  it.each([
    [() => api.loadData(), 'load_data', {}],
    [() => api.saveData(data), 'save_data', { data }],
    [() => api.loadHistory(), 'load_history', {}],
    [() => api.listLocalAwsProfiles(), 'list_local_aws_profiles', {}],
    [() => api.listBuckets(profile), 'list_buckets', { profile }],
    [() => api.verifyAwsProfile(profile), 'verify_aws_profile', { profile }],
    [() => api.listS3Folder(profile, 'b', 'p/'), 'list_s3_folder', { profile, bucket: 'b', prefix: 'p/' }],
    [() => api.findLatest(profile, 'b', ''), 'find_latest', { profile, bucket: 'b', prefix: '' }],
    [() => api.detectMysql(), 'detect_mysql', {}],
    [() => api.listDatabases(conn, 'c1'), 'list_databases', { conn, configId: 'c1' }],
    [() => api.runningImports(), 'running_imports', {}],
    [() => api.startImport('c1'), 'start_import', { configId: 'c1' }],
    [() => api.cancelImport('c1'), 'cancel_import', { configId: 'c1' }],
    [() => api.restoreSnapshot('c1', 'f.sql.gz'), 'restore_snapshot', { configId: 'c1', file: 'f.sql.gz' }],
    [() => api.listSnapshots('c1'), 'list_snapshots', { configId: 'c1' }],
    [() => api.deleteSnapshot('c1', 'f'), 'delete_snapshot', { configId: 'c1', file: 'f' }],
    [() => api.cacheInfo('c1'), 'cache_info', { configId: 'c1' }],
    [() => api.clearCache('c1'), 'clear_cache', { configId: 'c1' }],
    [() => api.purgeConfigFiles('c1'), 'purge_config_files', { configId: 'c1' }],
    [
      () => api.runPostSql(conn, 'c1', 'db', 'SELECT 1'),
      'run_post_sql',
      { conn, configId: 'c1', database: 'db', sql: 'SELECT 1' },
    ],
    [() => api.exportConfig('c1', '/tmp/x.json'), 'export_config', { configId: 'c1', path: '/tmp/x.json' }],
    [() => api.readImportFile('/tmp/x.json'), 'read_import_file', { path: '/tmp/x.json' }],
  ])('%#: sends %s', async (call, cmd, args) => {
    const shell = installFakeShell().on(cmd, 'reply');
    await expect(call()).resolves.toBe('reply');
    expect(shell.calls).toEqual([{ cmd, args }]);
  });

  it('covers every command', () => {
    expect(Object.keys(api)).toHaveLength(22);
  });

  it('rejects with the native error text unchanged', async () => {
    installFakeShell().on('start_import', () => {
      throw 'An import or restore is already running for this config';
    });
    await expect(api.startImport('c1')).rejects.toBe('An import or restore is already running for this config');
  });

  it('fails as a rejected call, not a throw, when no shell is present', async () => {
    await expect(api.loadData()).rejects.toThrow('not available');
  });

  it('subscribes by event name and stops delivery on unsubscribe', async () => {
    const shell = installFakeShell();
    const seen: unknown[] = [];
    const un = await subscribe('import-log', (e) => seen.push(e.payload));
    shell.emit('import-log', { configId: 'c', level: 'info', line: 'x' });
    un();
    shell.emit('import-log', { configId: 'c', level: 'info', line: 'y' });
    expect(seen).toEqual([{ configId: 'c', level: 'info', line: 'x' }]);
    expect(shell.listeners('import-log')).toBe(0);
  });
});
