import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { AppData, ExportedImport, ImportFilePreview } from '../lib/types';
import { configC, profileP, shellWith } from '../test/fixtures';
import { importPage } from '../test/importPage';
import { exportFileName } from './exportFileName';
import { addImport, matchingProfile, proposedImportName, profileFromExport } from './importFile';
import { ImportFileModal } from './ImportFileModal';

const exported = (over: Partial<ExportedImport> = {}): ExportedImport => ({
  name: 'Prod DB',
  bucket: 'my-bucket',
  prefix: 'backups/',
  database: 'app',
  mysql: { mysqlPath: '/opt/homebrew/bin/mysql', host: 'db.local', port: 3307, user: 'admin' },
  cacheDownloads: false,
  fastMode: true,
  snapshot: { enabled: true, keep: 5 },
  postImportSql: 'UPDATE users SET email = NULL;',
  aws: { name: 'Production', region: 'eu-west-1', mode: 'named', profileName: 'prod' },
  ...over,
});

const preview = (ex: ExportedImport, mysqlPathExists = false): ImportFilePreview => ({
  file: { format: 'tidewell/import-config', version: 1, exportedAt: '2024-05-01T00:00:00Z', import: ex },
  mysqlPathExists,
});

describe('exportFileName', () => {
  it.each([
    ['Prod DB (daily)', 'Prod-DB-daily.tidewell.json'],
    ['   ', 'import.tidewell.json'],
    ['--x--', '-x-.tidewell.json'],
    ['a.b_c-d', 'a.b_c-d.tidewell.json'],
    ['Ünïcode/片', 'n-code.tidewell.json'],
  ])('%j suggests %j', (name, file) => {
    expect(exportFileName(name)).toBe(file);
  });
});

describe('Export', () => {
  it('saves a shareable copy where the user picks and tells where it went', async () => {
    const config = configC({ name: 'Prod DB (daily)' });
    const shell = shellWith({ awsProfiles: [profileP()], importConfigs: [config] })
      .on('plugin:dialog|save', '/home/u/Prod-DB-daily.tidewell.json')
      .on('export_config', null);
    render(importPage(config));
    const exportBtn = screen.getByTitle('Save a shareable copy without credentials');
    fireEvent.click(exportBtn);
    const notice = await screen.findByText('Exported to /home/u/Prod-DB-daily.tidewell.json (no credentials included)');
    expect(notice.className).toBe('banner page-notice ok');
    expect(shell.callsOf('plugin:dialog|save')).toEqual([
      { filters: [{ name: 'Tidewell import', extensions: ['json'] }], defaultPath: 'Prod-DB-daily.tidewell.json' },
    ]);
    expect(shell.callsOf('export_config')).toEqual([{ configId: 'c1', path: '/home/u/Prod-DB-daily.tidewell.json' }]);

    shell.on('export_config', () => {
      throw "Couldn't write /home/u/Prod-DB-daily.tidewell.json: Permission denied";
    });
    fireEvent.click(exportBtn);
    const failed = await screen.findByText("Couldn't write /home/u/Prod-DB-daily.tidewell.json: Permission denied");
    expect(failed.className).toBe('banner page-notice error');
    fireEvent.click(failed);
    expect(document.querySelector('.page-notice')).toBeNull();

    shell.on('plugin:dialog|save', null);
    fireEvent.click(exportBtn);
    await act(async () => {});
    expect(shell.callsOf('export_config')).toHaveLength(2);
    expect(document.querySelector('.page-notice')).toBeNull();
  });
});

describe('matching a shared file to this machine', () => {
  const named = profileP({ id: 'n', name: 'Mine', profileName: 'prod' });
  const byName = profileP({ id: 'k', name: 'Production', mode: 'keys', profileName: '' });
  it.each([
    ['the same local profile name, whatever the names', [named], exported().aws, 'n'],
    ['the same display name', [byName], exported({ aws: { ...exported().aws, profileName: 'x' } }).aws, 'k'],
    ['the first in list order', [byName, named], exported().aws, 'k'],
    ['an empty local name never matches', [profileP({ name: 'x', profileName: '' })], { name: '', region: '', mode: 'named', profileName: '' }, undefined],
    ['a keys export only by name', [named], { name: 'Other', region: '', mode: 'keys', profileName: 'prod' }, undefined],
  ] as const)('%s', (_, profiles, aws, id) => {
    expect(matchingProfile({ awsProfiles: [...profiles], importConfigs: [] }, aws)?.id).toBe(id);
  });

  it('proposes " (imported)" once for a name already taken', () => {
    const data = { awsProfiles: [], importConfigs: [configC({ name: 'Prod DB' })] };
    expect(proposedImportName(data, 'Prod DB')).toBe('Prod DB (imported)');
    expect(proposedImportName(data, 'Other')).toBe('Other');
  });

  it('builds the import from the file and appends the new profile and import', () => {
    const data: AppData = { awsProfiles: [profileP()], importConfigs: [configC()] };
    const newProfile = profileFromExport(exported().aws);
    const m = { importName: '  Copy  ', choice: 'new' as const, chosenId: 'p1', newProfile };
    const { data: next, id } = addImport(data, exported(), m, '/usr/bin/mysql', 'pw');
    expect(next.awsProfiles).toEqual([profileP(), newProfile]);
    expect(next.importConfigs[0]).toEqual(configC());
    expect(next.importConfigs[1]).toEqual({
      id,
      name: 'Copy',
      awsProfileId: newProfile.id,
      bucket: 'my-bucket',
      prefix: 'backups/',
      mysql: { mysqlPath: '/usr/bin/mysql', host: 'db.local', port: 3307, user: 'admin', password: 'pw' },
      database: 'app',
      cacheDownloads: false,
      fastMode: true,
      snapshot: { enabled: true, keep: 5 },
      postImportSql: 'UPDATE users SET email = NULL;',
    });
    expect(id).not.toBe(configC().id);
    const existing = addImport(data, exported(), { ...m, choice: 'existing' }, '', '');
    expect(existing.data.awsProfiles).toEqual([profileP()]);
    expect(existing.data.importConfigs[1].awsProfileId).toBe('p1');
  });
});

describe('ImportFileModal', () => {
  function open(ex: ExportedImport, data: AppData, opts: { exists?: boolean; detected?: string[]; local?: string[] } = {}) {
    const shell = shellWith(data)
      .on('detect_mysql', opts.detected ?? [])
      .on('list_local_aws_profiles', opts.local ?? []);
    const save = vi.fn(async (_: AppData) => {});
    const onDone = vi.fn();
    const onClose = vi.fn();
    render(<ImportFileModal preview={preview(ex, opts.exists)} data={data} save={save} onDone={onDone} onClose={onClose} />);
    return { shell, save, onDone, onClose };
  }
  const foot = () => document.querySelector('.modal-foot .grow')!.textContent;
  const addBtn = () => screen.getByRole('button', { name: 'Add import' }) as HTMLButtonElement;

  it('opens on an existing matching profile and adds the import with it', async () => {
    const data = { awsProfiles: [profileP({ id: 'x', name: 'Other', profileName: 'other' }), profileP()], importConfigs: [] };
    const { save, onDone } = open(exported(), data, { exists: true, detected: ['/usr/bin/mysql'] });
    expect(screen.getByRole('button', { name: 'Use existing profile' }).className).toBe('on');
    expect((document.querySelector('.modal select') as HTMLSelectElement).value).toBe('p1');
    expect(screen.getByText(/It was exported with/).textContent).toBe(
      'The file doesn\'t include credentials. It was exported with Production (~/.aws profile "prod", eu-west-1).',
    );
    expect(document.querySelector('.summary')!.textContent).toBe('s3://my-bucket/backups/→admin@db.local:3307/app');
    expect(Array.from(document.querySelectorAll('.modal .pill'), (p) => p.textContent)).toEqual(['snapshot ×5', 'fast mode', 'post SQL']);
    await act(async () => {});
    expect(foot()).toBe('');
    fireEvent.click(addBtn());
    await waitFor(() => expect(onDone).toHaveBeenCalled());
    const saved = save.mock.calls[0][0];
    expect(saved.awsProfiles).toEqual(data.awsProfiles);
    expect(saved.importConfigs[0]).toMatchObject({ awsProfileId: 'p1', mysql: { mysqlPath: '/opt/homebrew/bin/mysql', password: '' } });
    expect(onDone).toHaveBeenCalledWith(saved.importConfigs[0].id);
  });

  it('without profiles asks for a new one and walks through its problems', async () => {
    open(exported({ aws: { name: '', region: '', mode: 'keys', profileName: '' } }), { awsProfiles: [], importConfigs: [] });
    expect((screen.getByRole('button', { name: 'Use existing profile' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('button', { name: 'Add new profile' }).className).toBe('on');
    expect((screen.getByPlaceholderText('e.g. Production') as HTMLInputElement).value).toBe('Imported profile');
    expect(foot()).toBe('Enter an access key ID');
    expect(addBtn().disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Test access to bucket' }) as HTMLButtonElement).disabled).toBe(true);
    const [keyId, secret] = document.querySelectorAll('.modal .grid2:last-of-type input');
    fireEvent.change(keyId, { target: { value: 'AKIA1' } });
    expect(foot()).toBe('Enter the secret access key');
    fireEvent.change(secret, { target: { value: 's' } });
    expect(foot()).toBe('');
    fireEvent.change(screen.getAllByRole('textbox')[0], { target: { value: ' ' } });
    expect(foot()).toBe('Give the import a name');
  });

  it('replaces a client path missing here with a detected one and says so', async () => {
    open(exported(), { awsProfiles: [], importConfigs: [] }, { detected: ['/usr/bin/mysql'] });
    expect(await screen.findByText(/using a detected client instead/)).toBeTruthy();
    await waitFor(() => expect((screen.getByDisplayValue('/usr/bin/mysql') as HTMLInputElement).tagName).toBe('INPUT'));
  });

  it('keeps the exported path when nothing is detected, and moves a missing local profile name', async () => {
    open(exported(), { awsProfiles: [], importConfigs: [] }, { local: ['default', 'work'] });
    await act(async () => {});
    expect(screen.getByText(/doesn't exist on this machine/).textContent).toBe("/opt/homebrew/bin/mysql doesn't exist on this machine.");
    expect(screen.getByDisplayValue('/opt/homebrew/bin/mysql')).toBeTruthy();
    expect((screen.getByPlaceholderText('default') as HTMLInputElement).value).toBe('default');
  });

  it('tests bucket access with the profile to use and reports the result', async () => {
    const data = { awsProfiles: [profileP()], importConfigs: [] };
    const { shell } = open(exported(), data);
    shell.on('find_latest', { key: 'backups/d.sql.gz', size: 1536, lastModified: '', etag: '' });
    fireEvent.click(screen.getByRole('button', { name: 'Test access to bucket' }));
    expect(await screen.findByText('Access OK. Latest dump: backups/d.sql.gz (1.5 KB)')).toBeTruthy();
    expect(shell.callsOf('find_latest')).toEqual([{ profile: profileP(), bucket: 'my-bucket', prefix: 'backups/' }]);
    shell.on('find_latest', null);
    fireEvent.click(screen.getByRole('button', { name: 'Test access to bucket' }));
    expect(await screen.findByText('Access OK, but no .zip/.gz/.sql files are under this path yet.')).toBeTruthy();
  });

  it('shows a failed add and stays open; the backdrop closes only on a press that starts on it', async () => {
    const data = { awsProfiles: [profileP()], importConfigs: [] };
    const { save, onClose } = open(exported(), data);
    save.mockRejectedValueOnce('Keychain unavailable: locked');
    fireEvent.click(addBtn());
    expect(await screen.findByText('Keychain unavailable: locked')).toBeTruthy();
    fireEvent.mouseDown(document.querySelector('.modal')!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.querySelector('.modal-backdrop')!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
