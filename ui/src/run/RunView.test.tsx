import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyProgress, type RunState } from '../frame/runState';
import type { CacheMeta, ObjectInfo, Stage } from '../lib/types';
import { deferred } from '../test/fakeShell';
import { configC, profileP, shellWith } from '../test/fixtures';
import { importPage } from '../test/importPage';
import { cacheMatches } from './RunView';

const latest: ObjectInfo = { key: 'backups/2024/dump-7.sql.gz', size: 2048, lastModified: '2024-05-01T10:00:00Z', etag: 'abc' };

const runAt = (stage: Stage, startedAt = Date.now()): RunState =>
  applyProgress({}, { configId: 'c1', stage, message: `at ${stage}`, current: 0, total: 0, rate: 0 }, startedAt).c1;

afterEach(() => vi.useRealTimers());

describe('Run tab', () => {
  it('offers Import latest while checking and after a failed check, not when nothing was found', async () => {
    const check = deferred<ObjectInfo | null>();
    const shell = shellWith({ awsProfiles: [], importConfigs: [] }).on('find_latest', () => check.promise);
    const { rerender } = render(importPage(configC()));
    const button = () => screen.getByRole('button', { name: /Import latest/ }) as HTMLButtonElement;
    expect(screen.getByText('Checking…')).toBeTruthy();
    expect(button().disabled).toBe(false);
    expect(shell.callsOf('find_latest')).toEqual([{ profile: profileP(), bucket: 'my-bucket', prefix: 'backups/' }]);

    await act(async () => check.resolve(null));
    expect(screen.getByText('No .zip / .gz / .sql files found under this path')).toBeTruthy();
    expect(button().disabled).toBe(true);

    // A finished job rechecks; this time the check fails.
    shell.on('find_latest', () => {
      throw 'NoSuchBucket: The specified bucket does not exist';
    });
    rerender(importPage(configC(), { last: { key: 'k', finishedAt: '2024-05-02T00:00:00Z', ok: true, message: 'Completed in 3s' } }));
    expect(await screen.findByText('NoSuchBucket: The specified bucket does not exist')).toBeTruthy();
    expect(button().disabled).toBe(false);
  });

  it.each([
    [configC(), 's3://my-bucket/backups/→root@127.0.0.1:3306/app'],
    [configC({ bucket: '', database: '', mysql: { ...configC().mysql, port: 3307 } }), 's3://?/backups/→root@127.0.0.1:3307/?'],
  ])('shows the route under the title (%#)', (config, route) => {
    shellWith({ awsProfiles: [], importConfigs: [] });
    render(importPage(config));
    expect(document.querySelector('.route')!.textContent).toBe(route);
  });

  it.each([
    [configC(), ['snapshot ×3', 'fast mode']],
    [configC({ fastMode: false, postImportSql: 'SELECT 1;', snapshot: { enabled: true, keep: 7 } }), ['snapshot ×7', 'post SQL']],
    [configC({ snapshot: { enabled: false, keep: 3 }, postImportSql: ' \n ' }), ['fast mode']],
  ])('names the options in force (%#)', async (config, pills) => {
    shellWith({ awsProfiles: [], importConfigs: [] });
    render(importPage(config));
    await act(async () => {});
    expect(Array.from(document.querySelectorAll('.feature-pills .pill'), (p) => p.textContent)).toEqual(pills);
  });

  it('asks before wiping, then starts the import and shows a refusal in the action banner', async () => {
    const shell = shellWith({ awsProfiles: [], importConfigs: [] })
      .on('find_latest', latest)
      .on('start_import', () => {
        throw 'An import or restore is already running for this config';
      });
    render(importPage(configC()));
    fireEvent.click(await screen.findByRole('button', { name: /Import latest/ }));
    expect(screen.getByText(/Snapshot, then drop/).textContent).toBe('Snapshot, then drop app and import?');
    fireEvent.click(screen.getByRole('button', { name: 'No' }));
    expect(shell.callsOf('start_import')).toEqual([]);

    fireEvent.click(screen.getByRole('button', { name: /Import latest/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Yes, wipe & import' }));
    expect(await screen.findByText('An import or restore is already running for this config')).toBeTruthy();
    expect(shell.callsOf('start_import')).toEqual([{ configId: 'c1' }]);
  });

  it('while a job runs: Cancel, the elapsed tick, no last-run card, disabled file actions', async () => {
    vi.useFakeTimers({ now: 1_000_000, toFake: ['setInterval', 'clearInterval', 'Date'] });
    const shell = shellWith({ awsProfiles: [], importConfigs: [] })
      .on('cancel_import', null)
      .on('list_snapshots', [{ file: 's-1.sql.gz', size: 10, createdSecs: 900 }])
      .on('cache_info', { key: 'k.sql', etag: 'e', size: 5, file: 'k.sql' });
    const last = { key: 'old.sql', finishedAt: '2024-05-02T00:00:00Z', ok: true, message: '' };
    const { rerender } = render(importPage(configC(), { run: runAt('download'), last }));
    await act(async () => {});
    expect(screen.queryByText(/Last run/)).toBeNull();
    expect((screen.getByRole('button', { name: 'Clear' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Restore' }) as HTMLButtonElement).disabled).toBe(true);

    act(() => vi.advanceTimersByTime(65_000));
    expect(screen.getByText('Elapsed 1m 05s')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Cancel/ }));
    expect(shell.callsOf('cancel_import')).toEqual([{ configId: 'c1' }]);

    rerender(importPage(configC(), { run: { ...runAt('download', 1_000_000), active: false }, last }));
    expect(screen.getByText(/Last run succeeded/)).toBeTruthy();
    expect(document.querySelector('.elapsed')!.textContent).toBe('');
  });

  it('reloads cache and snapshots on a file change and after Delete, which acts at once', async () => {
    let snapshots = [
      { file: 'app-200.sql.gz', size: 2048, createdSecs: 200 },
      { file: 'app-100.sql.gz', size: 1024, createdSecs: 100 },
    ];
    const shell = shellWith({ awsProfiles: [], importConfigs: [] })
      .on('list_snapshots', () => snapshots)
      .on('delete_snapshot', (args) => {
        snapshots = snapshots.filter((s) => s.file !== args.file);
        return null;
      });
    const config = configC({ snapshot: { enabled: false, keep: 3 } });
    const { rerender } = render(importPage(config));
    expect(await screen.findByText('newest')).toBeTruthy();
    expect(shell.callsOf('cache_info')).toHaveLength(1);

    rerender(importPage(config, { filesVersion: 1 }));
    await waitFor(() => expect(shell.callsOf('list_snapshots')).toHaveLength(2));

    fireEvent.click(screen.getAllByRole('button', { name: 'Delete' })[1]);
    await waitFor(() => expect(screen.getAllByRole('button', { name: 'Delete' })).toHaveLength(1));
    expect(shell.callsOf('delete_snapshot')).toEqual([{ configId: 'c1', file: 'app-100.sql.gz' }]);
    expect(shell.callsOf('cache_info')).toHaveLength(3);

    // Restore asks first, one row at a time.
    fireEvent.click(screen.getByRole('button', { name: 'Restore' }));
    expect(screen.getByText(/Replace/).textContent).toBe('Replace app?');
  });

  it('hides the Snapshots card when snapshots are off and none exist', async () => {
    const shell = shellWith({ awsProfiles: [], importConfigs: [] });
    render(importPage(configC({ snapshot: { enabled: false, keep: 3 } })));
    await waitFor(() => expect(shell.callsOf('list_snapshots')).toHaveLength(1));
    expect(screen.queryByText('Snapshots')).toBeNull();
  });

  it('saves the edited import among the others and opens Run once the saved record is complete', async () => {
    shellWith({ awsProfiles: [], importConfigs: [] });
    const other = configC({ id: 'c2', name: 'Other' });
    const incomplete = configC({ database: '' });
    const data = { awsProfiles: [profileP()], importConfigs: [other, incomplete] };
    const saves: unknown[] = [];
    render(importPage(incomplete, { data, save: async (d) => void saves.push(d) }));
    expect(screen.getByRole('button', { name: /Configure/ }).className).toBe('on');
    fireEvent.change(screen.getByPlaceholderText('pick from list or type a new name'), { target: { value: 'shop' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.getByRole('button', { name: /^Run$/ }).className).toBe('on'));
    expect(saves).toEqual([{ awsProfiles: data.awsProfiles, importConfigs: [other, { ...incomplete, database: 'shop' }] }]);
  });

  it('shows only the configure card for an incomplete import, yet still looks things up', async () => {
    const shell = shellWith({ awsProfiles: [], importConfigs: [] });
    render(importPage(configC({ database: '' })));
    // an incomplete import opens on Configure; switch to Run
    fireEvent.click(screen.getByRole('button', { name: /^Run$/ }));
    expect(screen.getByText("This import isn't fully configured yet.")).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Import latest/ })).toBeNull();
    await waitFor(() => expect(shell.callsOf('find_latest')).toHaveLength(1));
    expect(shell.callsOf('list_snapshots').length).toBeGreaterThan(0);
  });
});

describe('cache badge', () => {
  const cache: CacheMeta = { key: latest.key, etag: 'abc', size: 1, file: 'dump-7.sql.gz' };
  it.each([
    ['same key and ETag (sizes not compared)', configC(), cache, true],
    ['empty ETag', configC(), { ...cache, etag: '' }, false],
    ['same ETag under another key', configC(), { ...cache, key: 'other.sql' }, false],
    ['caching off', configC({ cacheDownloads: false }), cache, false],
    ['no cache', configC(), null, false],
  ])('%s', (_, config, c, shown) => {
    expect(cacheMatches(config, c, latest)).toBe(shown);
  });
});
