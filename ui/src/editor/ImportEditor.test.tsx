import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { AppData, FolderListing, ImportConfig } from '../lib/types';
import { deferred } from '../test/fakeShell';
import { configC, profileP, shellWith } from '../test/fixtures';
import { ImportEditor } from './ImportEditor';

const data: AppData = {
  awsProfiles: [profileP(), profileP({ id: 'p2', name: 'Staging', profileName: 'stage' })],
  importConfigs: [configC()],
};

function editor(config: ImportConfig, onSave = vi.fn(async () => {}), locked = false) {
  return render(<ImportEditor config={config} data={data} locked={locked} onSave={onSave} onDelete={() => {}} />);
}

const byLabel = (text: string) => screen.getByText(text).closest('label')!.querySelector('input, select') as HTMLInputElement;
const saveButton = () => screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement;

describe('ImportEditor', () => {
  it('fills an empty client path from detection, which marks the draft changed', async () => {
    shellWith(data).on('detect_mysql', ['/opt/a/mysql', '/usr/bin/mysql']);
    editor(configC({ mysql: { ...configC().mysql, mysqlPath: '' } }));
    expect(saveButton().disabled).toBe(true);
    await waitFor(() => expect(byLabel('mysql client binary').value).toBe('/opt/a/mysql'));
    expect(screen.getByText('Detected: /opt/a/mysql · /usr/bin/mysql')).toBeTruthy();
    expect(saveButton().disabled).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Revert' }));
    expect(byLabel('mysql client binary').value).toBe('');
  });

  it('takes a pasted s3:// address in the bucket field after a refused listing', async () => {
    const shell = shellWith(data).on('list_buckets', () => {
      throw 'AccessDenied: Access Denied';
    });
    editor(configC({ bucket: '', prefix: '' }));
    expect(
      await screen.findByText(
        "This key can't list all buckets (normal for single-bucket keys). Type the bucket name, or paste an s3:// URL.",
      ),
    ).toBeTruthy();
    const bucket = byLabel('Bucket');
    expect(bucket.placeholder).toBe('my-bucket or s3://my-bucket/path/');
    fireEvent.change(bucket, { target: { value: 'S3://my-bucket/backups/mysql/' } });
    fireEvent.keyDown(bucket, { key: 'Enter' });
    expect(byLabel('Bucket').value).toBe('my-bucket');
    expect(byLabel('Path').value).toBe('backups/mysql/');
    await waitFor(() =>
      expect(shell.callsOf('list_s3_folder').at(-1)).toEqual({ profile: profileP(), bucket: 'my-bucket', prefix: 'backups/mysql/' }),
    );

    fireEvent.change(byLabel('Path'), { target: { value: ' /backups ' } });
    fireEvent.blur(byLabel('Path'));
    expect(byLabel('Path').value).toBe('backups');
  });

  it('shows other listing failures as they are', async () => {
    shellWith(data).on('list_buckets', () => {
      throw 'Failed to connect';
    });
    editor(configC());
    expect(await screen.findByText("Can't list buckets: Failed to connect")).toBeTruthy();
  });

  it('offers loaded buckets, keeps a chosen one missing from the list, and resets on another profile', async () => {
    const shell = shellWith(data).on('list_buckets', (a) =>
      (a.profile as { id: string }).id === 'p1' ? ['alpha', 'beta'] : ['gamma'],
    );
    editor(configC({ bucket: 'legacy' }));
    await waitFor(() => expect(byLabel('Bucket').tagName).toBe('SELECT'));
    const options = () => Array.from(byLabel('Bucket').querySelectorAll('option')).map((o) => o.textContent);
    expect(options()).toEqual(['Select a bucket…', 'legacy', 'alpha', 'beta']);

    fireEvent.change(byLabel('AWS profile'), { target: { value: 'p2' } });
    await waitFor(() => expect(options()).toEqual(['Select a bucket…', 'gamma']));
    expect(byLabel('Bucket').value).toBe('');
    expect(byLabel('Path').value).toBe('');
    expect(shell.callsOf('list_buckets').map((a) => (a.profile as { id: string }).id)).toEqual(['p1', 'p2']);
  });

  it('saves the draft, shows a failed save, and locks Save while a job runs', async () => {
    const onSave = vi.fn(async () => {
      throw "invalid args `data` for command `save_data`: invalid value: integer `70000`";
    });
    shellWith(data);
    const { rerender } = editor(configC(), onSave);
    fireEvent.change(byLabel('Port'), { target: { value: '70000' } });
    fireEvent.change(byLabel('Database to replace'), { target: { value: '  shop  ' } });
    expect(byLabel('Database to replace').value).toBe('shop');
    fireEvent.click(saveButton());
    expect(await screen.findByText(/invalid value: integer `70000`/)).toBeTruthy();
    expect(onSave).toHaveBeenCalledWith(
      expect.objectContaining({ database: 'shop', mysql: expect.objectContaining({ port: 70000 }) }),
    );
    rerender(<ImportEditor config={configC()} data={data} locked onSave={onSave} onDelete={() => {}} />);
    expect(saveButton().title).toBe("Can't edit while an import is running");
    expect(saveButton().disabled).toBe(true);
  });

  it('keeps a stored password after Remove and Undo, yet counts the draft as changed', async () => {
    shellWith(data);
    const onSave = vi.fn(async () => {});
    editor(configC(), onSave); // password absent: the keychain holds one
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    fireEvent.click(saveButton());
    await waitFor(() => expect(onSave).toHaveBeenCalled());
    expect((onSave.mock.calls[0] as unknown[])[0]).toMatchObject({ mysql: { password: null } });
  });

  it('loads databases as chips and picks one', async () => {
    const shell = shellWith(data).on('list_databases', ['shop', 'app']);
    editor(configC());
    fireEvent.click(screen.getByRole('button', { name: 'Load databases' }));
    fireEvent.click(await screen.findByRole('button', { name: 'shop' }));
    expect(byLabel('Database to replace').value).toBe('shop');
    expect(screen.getByRole('button', { name: 'shop' }).className).toBe('chip on');
    expect(shell.callsOf('list_databases')).toEqual([{ conn: configC().mysql, configId: 'c1' }]);
  });
});

describe('S3 browser in the editor', () => {
  const listing: FolderListing = {
    folders: ['backups/2024/', 'backups/old/'],
    files: [
      { key: 'backups/readme.txt', size: 10, lastModified: '2024-05-03T00:00:00Z', etag: '' },
      { key: 'backups/new.sql.gz', size: 2048, lastModified: '2024-05-02T00:00:00Z', etag: '' },
      { key: 'backups/older.zip', size: 4096, lastModified: '2024-05-01T00:00:00Z', etag: '' },
    ],
  };

  it('lists folders and files under the path and walks into folders and up', async () => {
    const shell = shellWith(data).on('list_s3_folder', (a) => (a.prefix === 'backups/' ? listing : { folders: [], files: [] }));
    editor(configC());
    const browser = () => within(document.querySelector('.s3-browser') as HTMLElement);
    await browser().findByText('2024/');
    const rows = Array.from(document.querySelectorAll('.s3-row')).map((r) => [r.className, r.querySelector('.name')!.textContent]);
    expect(rows).toEqual([
      ['s3-row folder', ' ..'],
      ['s3-row folder', '2024/'],
      ['s3-row folder', 'old/'],
      ['s3-row dim', 'readme.txt'],
      ['s3-row latest', 'new.sql.gzlatest here'],
      ['s3-row', 'older.zip'],
    ]);

    fireEvent.click(browser().getByText('2024/'));
    expect(byLabel('Path').value).toBe('backups/2024/');
    expect(await browser().findByText('Empty')).toBeTruthy();
    fireEvent.click(browser().getByText('my-bucket'));
    expect(byLabel('Path').value).toBe('');
    await waitFor(() => expect(shell.callsOf('list_s3_folder').at(-1)!.prefix).toBe(''));
    expect(browser().queryByText('..')).toBeNull();
  });

  it('drops an answer that a newer request has overtaken, and words a refusal as guidance', async () => {
    const slow = deferred<FolderListing>();
    shellWith(data).on('list_s3_folder', (a) => {
      if (a.prefix === 'backups/') return slow.promise;
      throw 'AccessDenied: Access Denied';
    });
    editor(configC());
    fireEvent.change(byLabel('Path'), { target: { value: 'private/' } });
    fireEvent.blur(byLabel('Path'));
    expect(
      await screen.findByText(
        "This key isn't allowed to browse here. Type the exact path above — imports only need access to that path.",
      ),
    ).toBeTruthy();
    await act(async () => slow.resolve(listing));
    expect(screen.queryByText('2024/')).toBeNull();
  });
});
