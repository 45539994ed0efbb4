import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakeShell, type FakeShell } from '../test/fakeShell';
import { UpdateControl } from './UpdateControl';
import { UPDATE_INTERVAL_MS } from './updateState';

const update = { version: '0.2.0', currentVersion: '0.1.3', date: '2024-05-01T00:00:00Z', body: 'Notes' };

let shell: FakeShell;
beforeEach(() => {
  vi.useFakeTimers();
  shell = installFakeShell().on('plugin:app|version', '0.1.3');
});
afterEach(() => vi.useRealTimers());

const flush = () => act(async () => {});
const checks = () => shell.callsOf('plugin:updater|check').length;
const line = () => document.querySelector('.update-line')!.textContent;

describe('UpdateControl', () => {
  it('checks silently 3 s after start and then every 6 h, without opening the dialog', async () => {
    shell.on('plugin:updater|check', null);
    render(<UpdateControl busy={false} />);
    await flush();
    expect(line()).toBe('v0.1.3Check for updates');
    await act(async () => vi.advanceTimersByTime(2_999));
    expect(checks()).toBe(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(checks()).toBe(1);
    expect(line()).toBe('v0.1.3Up to date');

    shell.on('plugin:updater|check', update);
    await act(async () => vi.advanceTimersByTime(UPDATE_INTERVAL_MS - 3_000));
    expect(checks()).toBe(2);
    expect(line()).toBe('v0.1.3Update to v0.2.0');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a silent failure leaves no trace; a check the user started shows it and opens on a find', async () => {
    shell.on('plugin:updater|check', () => {
      throw 'Could not fetch the update manifest';
    });
    render(<UpdateControl busy={false} />);
    await act(async () => vi.advanceTimersByTime(3_000));
    expect(line()).toBe('v0.1.3Check for updates');
    expect(document.querySelector('.update-error')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await flush();
    const err = document.querySelector('.update-error') as HTMLElement;
    expect([err.textContent, err.title]).toEqual(['Could not fetch the update manifest', 'Could not fetch the update manifest']);
    fireEvent.click(err);
    expect(document.querySelector('.update-error')).toBeNull();

    shell.on('plugin:updater|check', update);
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await flush();
    expect(screen.getByRole('dialog').textContent).toContain('You have v0.1.3. Released');
  });

  it('shows a failed check in the error line also after a timer check hid the open dialog', async () => {
    shell.on('plugin:updater|check', update);
    render(<UpdateControl busy={false} />);
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await flush();
    expect(screen.getByRole('dialog')).toBeTruthy();

    shell.on('plugin:updater|check', () => {
      throw 'Could not fetch the update manifest';
    });
    await act(async () => vi.advanceTimersByTime(3_000)); // silent: back to idle, dialog hidden
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await flush();
    expect(document.querySelector('.update-error')?.textContent).toBe('Could not fetch the update manifest');
  });

  it('does not start a second check while one runs', async () => {
    const pending = deferred();
    shell.on('plugin:updater|check', () => pending.promise);
    render(<UpdateControl busy={false} />);
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect((screen.getByRole('button', { name: 'Checking…' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => vi.advanceTimersByTime(3_000));
    expect(checks()).toBe(1);
  });

  it('installs with progress, never past 100 %, restarts, and can be held off by a running import', async () => {
    shell.on('plugin:updater|check', { ...update, date: 'not a date' });
    const install = deferred();
    let channel = 0;
    shell.on('plugin:updater|download_and_install', (a) => {
      channel = a.onEvent as number;
      return install.promise;
    });
    shell.on('plugin:process|restart', () => new Promise(() => {}));
    const { rerender } = render(<UpdateControl busy />);
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await flush();
    expect(screen.getByRole('dialog').textContent).toContain('You have v0.1.3.Notes'); // no date sentence
    expect(screen.getByText(/An import is running/)).toBeTruthy();
    const installBtn = () => screen.getByRole('button', { name: 'Install & restart' }) as HTMLButtonElement;
    expect(installBtn().disabled).toBe(true);
    rerender(<UpdateControl busy={false} />);
    expect(installBtn().disabled).toBe(false);

    fireEvent.click(installBtn());
    expect(screen.queryByTitle('Close')).toBeNull();
    shell.send(channel, { event: 'Started', data: { contentLength: 1000 } });
    shell.send(channel, { event: 'Progress', data: { chunkLength: 600 } });
    expect(screen.getByText('600 B / 1000 B')).toBeTruthy();
    shell.send(channel, { event: 'Progress', data: { chunkLength: 600 } });
    expect((document.querySelector('.modal .bar-fill') as HTMLElement).style.width).toBe('100%');

    // Nothing closes the dialog or checks again while downloading.
    fireEvent.mouseDown(document.querySelector('.modal-backdrop')!);
    await act(async () => vi.advanceTimersByTime(UPDATE_INTERVAL_MS));
    expect(checks()).toBe(1);
    expect(screen.getByRole('dialog')).toBeTruthy();

    shell.send(channel, { event: 'Finished' });
    await act(async () => install.resolve(null));
    expect(screen.getByRole('heading', { name: 'Restarting…' })).toBeTruthy();
    expect(shell.callsOf('plugin:process|restart')).toHaveLength(1);
  });

  it('shows an indeterminate bar without a length, and a failed install in the error line', async () => {
    shell.on('plugin:updater|check', update);
    const install = deferred();
    let channel = 0;
    shell.on('plugin:updater|download_and_install', (a) => {
      channel = a.onEvent as number;
      return install.promise;
    });
    render(<UpdateControl busy={false} />);
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Install & restart' }));
    shell.send(channel, { event: 'Started', data: { contentLength: null } });
    shell.send(channel, { event: 'Progress', data: { chunkLength: 2048 } });
    expect(document.querySelector('.modal .bar-fill.indeterminate')).toBeTruthy();
    expect(screen.getByText('2.0 KB')).toBeTruthy();
    await act(async () => install.reject('signature verification failed'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.querySelector('.update-error')!.textContent).toBe('Update failed: signature verification failed');
  });
});
