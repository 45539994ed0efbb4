import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { AppData } from '../lib/types';
import { configC, profileP, shellWith } from '../test/fixtures';
import { App } from './App';

const sidebar = () => within(document.querySelector('.sidebar') as HTMLElement);
const main = () => within(document.querySelector('.main') as HTMLElement);

describe('App frame', () => {
  it.each<[string, AppData, string]>([
    ['no profile: the profiles page', { awsProfiles: [], importConfigs: [] }, 'AWS profiles'],
    ['profiles, no import: the empty state', { awsProfiles: [profileP()], importConfigs: [] }, 'Fresh data, one click away'],
    [
      'imports: the first one',
      { awsProfiles: [profileP()], importConfigs: [configC(), configC({ id: 'c2', name: 'Second' })] },
      'Prod DB',
    ],
  ])('opens on %s', async (_, data, heading) => {
    shellWith(data);
    render(<App />);
    expect(await main().findByRole('heading', { level: 1, name: heading })).toBeTruthy();
  });

  it('shows a failed load in the banner and still offers the profiles page', async () => {
    shellWith({ awsProfiles: [], importConfigs: [] }).on('load_data', () => {
      throw 'Corrupt file data.json: expected value at line 1 column 1';
    });
    render(<App />);
    expect(await screen.findByText('Corrupt file data.json: expected value at line 1 column 1')).toBeTruthy();
    expect(sidebar().getByText('0 configured')).toBeTruthy();
    expect(sidebar().getByText('S3 → local MySQL')).toBeTruthy();
    fireEvent.click(sidebar().getByText('AWS profiles'));
    expect(main().getByRole('heading', { name: 'AWS profiles' })).toBeTruthy();
  });

  it('follows progress events in the sidebar and reloads history when it changes', async () => {
    const data = { awsProfiles: [profileP()], importConfigs: [configC(), configC({ id: 'c2', name: 'Other', database: '' })] };
    const shell = shellWith(data);
    render(<App />);
    await main().findByRole('heading', { name: 'Prod DB' });
    await waitFor(() => expect(shell.listeners('history-changed')).toBe(1));
    const entry = (name: string) => sidebar().getByText(name).closest('button') as HTMLElement;
    expect(within(entry('Other')).getByText('not configured')).toBeTruthy();

    shell.emit('import-progress', { configId: 'c2', stage: 'download', message: 'm', current: 0, total: 0, rate: 0 });
    expect(within(entry('Other')).getByText('Downloading…')).toBeTruthy();
    expect(entry('Other').querySelector('.dot.running')).toBeTruthy();

    shell.emit('import-progress', { configId: 'c2', stage: 'error', message: 'boom', current: 0, total: 0, rate: 0 });
    shell.on('load_history', { c2: { key: '', finishedAt: '2024-01-01T00:00:00Z', ok: false, message: 'boom' } });
    shell.emit('history-changed', null);
    await waitFor(() => expect(entry('Other').querySelector('.dot.fail')).toBeTruthy());
    expect(entry('Prod DB').querySelector('.dot.idle')).toBeTruthy();
  });

  it('creates a new import, saves it and opens it on the Configure tab', async () => {
    let saved: AppData = { awsProfiles: [profileP()], importConfigs: [] };
    const shell = shellWith(saved)
      .on('load_data', () => saved)
      .on('save_data', (args) => {
        saved = args.data as AppData;
        return null;
      });
    render(<App />);
    // The empty state shows before the data arrive; the button appears with the first profile.
    fireEvent.click(await main().findByText('New import'));
    await main().findByRole('heading', { name: 'New import' });

    const [{ data }] = shell.callsOf('save_data') as { data: AppData }[];
    expect(data.importConfigs).toEqual([
      {
        id: expect.stringMatching(/^[0-9a-f-]{36}$/),
        name: 'New import',
        awsProfileId: 'p1',
        bucket: '',
        prefix: '',
        mysql: { mysqlPath: '', host: '127.0.0.1', port: 3306, user: 'root', password: '' },
        database: '',
        cacheDownloads: true,
        fastMode: true,
        snapshot: { enabled: true, keep: 3 },
        postImportSql: '',
      },
    ]);
    expect(main().getByRole('button', { name: /Configure/ }).className).toBe('on');
    expect(sidebar().getByText('New import').closest('button')!.className).toContain('selected');
  });

  it('removes a deleted import, purges its files and shows the empty state', async () => {
    let saved: AppData = { awsProfiles: [profileP()], importConfigs: [configC()] };
    const shell = shellWith(saved)
      .on('load_data', () => saved)
      .on('save_data', (args) => {
        saved = args.data as AppData;
        return null;
      })
      .on('purge_config_files', () => {
        throw 'ignored';
      });
    render(<App />);
    await main().findByRole('heading', { name: 'Prod DB' });
    fireEvent.click(main().getByRole('button', { name: /Configure/ }));
    fireEvent.click(main().getByText('Delete import'));
    fireEvent.click(main().getByRole('button', { name: 'Delete' }));
    await main().findByText('Fresh data, one click away');
    expect(shell.callsOf('purge_config_files')).toEqual([{ configId: 'c1' }]);
    expect(sidebar().queryByText('Prod DB')).toBeNull();
  });

  it('reads a picked import file, shows a refusal in the banner and clears it on the next try', async () => {
    const filters = [{ name: 'Tidewell import', extensions: ['json'] }];
    const shell = shellWith({ awsProfiles: [profileP()], importConfigs: [] })
      .on('plugin:dialog|open', '/home/u/x.json')
      .on('read_import_file', () => {
        throw 'Not a Tidewell import file: missing field `format` at line 1 column 2';
      });
    render(<App />);
    const pick = () => fireEvent.click(sidebar().getByTitle('Import config from file…'));
    pick();
    expect(await main().findByText('Not a Tidewell import file: missing field `format` at line 1 column 2')).toBeTruthy();
    expect(shell.callsOf('plugin:dialog|open')).toEqual([{ filters, multiple: false, directory: false }]);
    expect(shell.callsOf('read_import_file')).toEqual([{ path: '/home/u/x.json' }]);

    shell.on('plugin:dialog|open', null);
    pick();
    await waitFor(() => expect(document.querySelector('.frame-error')).toBeNull());
    expect(shell.callsOf('read_import_file')).toHaveLength(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('drags the window only from a press on a drag area itself, and toggles maximised on a double click', async () => {
    const shell = shellWith({ awsProfiles: [], importConfigs: [] })
      .on('plugin:window|start_dragging', null)
      .on('plugin:window|internal_toggle_maximize', null);
    render(<App />);
    const el = (sel: string) => document.querySelector(sel) as HTMLElement;
    const drags = () => shell.callsOf('plugin:window|start_dragging').length;
    fireEvent.mouseDown(el('.titlebar-drag'), { button: 0 });
    fireEvent.mouseDown(el('.window-drag'), { button: 0 });
    fireEvent.mouseDown(el('.brand'), { button: 0 });
    expect(drags()).toBe(3);
    fireEvent.mouseDown(el('.brand .logo'), { button: 0 });
    fireEvent.mouseDown(el('.brand-name'), { button: 0 });
    fireEvent.mouseDown(el('.window-drag'), { button: 2 });
    expect(drags()).toBe(3);
    fireEvent.doubleClick(el('.window-drag'));
    fireEvent.doubleClick(el('.brand-name'));
    expect(shell.callsOf('plugin:window|internal_toggle_maximize')).toEqual([{}]);
  });

  it('unsubscribes from all four events when torn down', async () => {
    const shell = shellWith({ awsProfiles: [], importConfigs: [] });
    const { unmount } = render(<App />);
    const events = ['import-progress', 'import-log', 'history-changed', 'files-changed'];
    await waitFor(() => expect(events.map(shell.listeners)).toEqual([1, 1, 1, 1]));
    unmount();
    await waitFor(() => expect(events.map(shell.listeners)).toEqual([0, 0, 0, 0]));
  });
});
