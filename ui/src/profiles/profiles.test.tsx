import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import type { AppData, AwsProfile, Secret } from '../lib/types';
import { configC, profileP, shellWith } from '../test/fixtures';
import { profileProblem, shortKey } from './profileProblem';
import { ProfilesPage } from './ProfilesPage';
import { SecretInput } from './SecretInput';

const keys = (over: Partial<AwsProfile> = {}) =>
  profileP({ mode: 'keys', accessKeyId: 'AKIA1', secretAccessKey: 's', ...over });

describe('profileProblem', () => {
  it.each<[string, AwsProfile, boolean, string]>([
    ['blank name', profileP({ name: '  ' }), false, 'Give the profile a name'],
    ['named needs only a name', profileP({ profileName: '' }), false, ''],
    ['keys without key id', keys({ accessKeyId: ' ' }), false, 'Enter an access key ID'],
    ['keys with blank secret', keys({ secretAccessKey: '  ' }), true, 'Enter the secret access key'],
    ['keys, secret absent and none stored', keys({ secretAccessKey: undefined }), false, 'Enter the secret access key'],
    ['keys, secret null but stored', keys({ secretAccessKey: null }), true, ''],
    ['keys with typed secret', keys(), false, ''],
  ])('%s', (_, p, stored, text) => {
    expect(profileProblem(p, stored)).toBe(text);
  });

  it.each([
    ['', '(none)'],
    ['AKIA1234', 'AKIA1234'],
    ['AKIAIOSFODNN7EXAMPLE', 'AKIA…MPLE'],
  ])('shortKey(%j) is %j', (key, text) => {
    expect(shortKey(key)).toBe(text);
  });
});

function Harness({ initial, saved, allowRemove = true }: { initial: Secret; saved: boolean; allowRemove?: boolean }) {
  const [v, setV] = useState<Secret>(initial);
  return (
    <>
      <SecretInput value={v} saved={saved} allowRemove={allowRemove} onChange={setV} placeholderNone="none" />
      <output>{JSON.stringify(v ?? null)}</output>
    </>
  );
}

describe('SecretInput', () => {
  const field = () => document.querySelector('input') as HTMLInputElement;
  const value = () => screen.getByRole('status').textContent;

  it('keeps a stored value unless Remove is pressed, and Undo restores it', () => {
    render(<Harness initial={undefined} saved />);
    expect(field().placeholder).toBe('•••••••• saved in Keychain — type to replace');
    expect(screen.getByTitle('Stored in the system keychain')).toBeTruthy();

    fireEvent.change(field(), { target: { value: 'new' } });
    expect(value()).toBe('"new"');
    fireEvent.change(field(), { target: { value: '' } });
    expect(value()).toBe('null'); // emptied again: keep

    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    expect(value()).toBe('""');
    expect(field().placeholder).toBe('will be removed on save');
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    expect(value()).toBe('null');
    expect(screen.getByRole('button', { name: 'Remove' })).toBeTruthy();
  });

  it('without a stored value an emptied field means none', () => {
    render(<Harness initial="" saved={false} />);
    expect(field().placeholder).toBe('none');
    fireEvent.change(field(), { target: { value: 'x' } });
    fireEvent.change(field(), { target: { value: '' } });
    expect(value()).toBe('""');
    expect(screen.queryByRole('button')).toBeNull();
  });
});

describe('ProfilesPage', () => {
  function setup(data: AppData) {
    let current = data;
    const shell = shellWith(data)
      .on('list_local_aws_profiles', ['default', 'prod'])
      .on('save_data', (a) => {
        current = a.data as AppData;
        return null;
      });
    const save = async (d: AppData) => {
      await window.__TW_IPC__!.invoke('save_data', { data: d });
      rerender(<ProfilesPage data={current} save={save} />);
    };
    const { rerender } = render(<ProfilesPage data={data} save={save} />);
    return { shell, saved: () => current };
  }

  it('lists profiles with their use; a used one cannot be deleted', async () => {
    setup({
      awsProfiles: [profileP(), keys({ id: 'p2', name: '', region: '', secretAccessKey: '', accessKeyId: 'AKIAIOSFODNN7EXAMPLE' })],
      importConfigs: [configC(), configC({ id: 'c2' })],
    });
    expect(screen.getByText('~/.aws profile: prod · eu-west-1 · used by 2 imports')).toBeTruthy();
    expect(screen.getByText('(unnamed)')).toBeTruthy();
    expect(screen.getByText('secret missing')).toBeTruthy();
    expect(screen.getByText(/Access key AKIA…MPLE/)).toBeTruthy();
    const [del1, del2] = screen.getAllByRole('button', { name: 'Delete' }) as HTMLButtonElement[];
    expect([del1.disabled, del1.title]).toEqual([true, 'In use by an import config']);
    expect(del2.disabled).toBe(false);
  });

  it('a new keys profile saves only once name, key id and secret are typed', async () => {
    const { saved } = setup({ awsProfiles: [], importConfigs: [] });
    await act(async () => {}); // the local profile names have arrived
    fireEvent.click(screen.getByRole('button', { name: 'Add profile' }));
    expect((screen.getByPlaceholderText('default') as HTMLInputElement).value).toBe('default');
    const saveBtn = () => screen.getByRole('button', { name: 'Save profile' }) as HTMLButtonElement;
    fireEvent.click(screen.getByRole('button', { name: 'Access keys' }));
    expect(saveBtn().disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('e.g. Production'), { target: { value: 'Staging' } });
    expect(saveBtn().disabled).toBe(true);
    const [keyId, secret] = document.querySelectorAll('.profile-form .grid2:last-child input');
    fireEvent.change(keyId, { target: { value: 'AKIA9' } });
    expect(saveBtn().disabled).toBe(true);
    fireEvent.change(secret, { target: { value: 'sekrit' } });
    expect(saveBtn().disabled).toBe(false);
    fireEvent.click(saveBtn());
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Save profile' })).toBeNull());
    expect(saved().awsProfiles).toEqual([
      expect.objectContaining({ name: 'Staging', mode: 'keys', accessKeyId: 'AKIA9', secretAccessKey: 'sekrit', profileName: 'default' }),
    ]);
  });

  it('an edited keys profile with a stored secret saves without retyping it', () => {
    setup({ awsProfiles: [keys({ secretAccessKey: undefined })], importConfigs: [] });
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    expect((screen.getByRole('button', { name: 'Save profile' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    [{ arn: 'arn:aws:iam::1:user/me', account: '1', buckets: ['a'], bucketsError: null }, 'Connected as arn:aws:iam::1:user/me. 1 bucket visible.'],
    [{ arn: 'arn:x', account: '1', buckets: ['a', 'b'], bucketsError: null }, 'Connected as arn:x. 2 buckets visible.'],
    [
      { arn: 'arn:x', account: '1', buckets: null, bucketsError: 'AccessDenied: nope' },
      "Connected as arn:x.\nThis key can't list all buckets, which is normal for keys limited to one bucket. Type the bucket name when you set up an import.",
    ],
  ])('Test connection reports %#', async (result, text) => {
    const { shell } = setup({ awsProfiles: [profileP()], importConfigs: [] });
    shell.on('verify_aws_profile', result);
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    fireEvent.click(screen.getByRole('button', { name: 'Test connection' }));
    const banner = await waitFor(() => {
      const b = document.querySelector('.banner.ok');
      if (!b) throw new Error('no banner yet');
      return b;
    });
    expect(banner.textContent).toBe(text);
    expect(shell.callsOf('verify_aws_profile')).toEqual([{ profile: profileP() }]);
  });
});
