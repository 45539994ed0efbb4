import { useCallback, useEffect, useRef, useState } from 'react';
import { errorToText } from '../lib/errors';
import { getVersion } from '../shell/app';
import { relaunch } from '../shell/process';
import { checkForUpdate, downloadAndInstall } from '../shell/updater';
import { UpdateDialog } from './UpdateDialog';
import { checkAllowed, dialogShown, FIRST_CHECK_MS, UPDATE_INTERVAL_MS, type UpdateState } from './updateState';

export function UpdateControl({ busy }: { busy: boolean }) {
  const [state, setState] = useState<UpdateState>({ kind: 'idle' });
  const [version, setVersion] = useState('');
  const [open, setOpen] = useState(false);
  // Timers and callbacks read the state of the moment they run, not of the moment they were made.
  const stateRef = useRef(state);
  const alive = useRef(true);
  const set = useCallback((s: UpdateState) => {
    stateRef.current = s;
    if (alive.current) setState(s);
  }, []);

  const check = useCallback(
    async (silent: boolean) => {
      if (!checkAllowed(stateRef.current)) return;
      set({ kind: 'checking' });
      try {
        const update = await checkForUpdate();
        if (update) {
          set({ kind: 'available', update });
          if (!silent) setOpen(true);
        } else {
          set({ kind: 'current' });
        }
      } catch (e) {
        set(silent ? { kind: 'idle' } : { kind: 'error', text: errorToText(e) });
      }
    },
    [set],
  );

  useEffect(() => {
    alive.current = true;
    getVersion().then(
      (v) => alive.current && setVersion(v),
      () => {},
    );
    const first = setTimeout(() => void check(true), FIRST_CHECK_MS);
    const every = setInterval(() => void check(true), UPDATE_INTERVAL_MS);
    return () => {
      alive.current = false;
      clearTimeout(first);
      clearInterval(every);
    };
  }, [check]);

  const install = async () => {
    const s = stateRef.current;
    if (s.kind !== 'available') return;
    let done = 0;
    let total = 0;
    set({ kind: 'downloading', update: s.update, done, total });
    try {
      await downloadAndInstall((ev) => {
        if (ev.event === 'Started') total = ev.data?.contentLength ?? 0;
        else if (ev.event === 'Progress') done += ev.data.chunkLength;
        set({ kind: 'downloading', update: s.update, done, total });
      });
      set({ kind: 'installed' });
      await relaunch();
    } catch (e) {
      set({ kind: 'error', text: 'Update failed: ' + errorToText(e) });
      setOpen(false);
    }
  };

  const pill = state.kind === 'available' || state.kind === 'downloading' || state.kind === 'installed';
  return (
    <>
      <div className="update-line">
        <span className="muted">v{version}</span>
        {pill ? (
          <button className="update-pill" onClick={() => setOpen(true)}>
            Update{state.kind !== 'installed' && ` to v${state.update.version}`}
          </button>
        ) : (
          <button className="link-btn" disabled={state.kind === 'checking'} onClick={() => void check(false)}>
            {state.kind === 'checking' ? 'Checking…' : state.kind === 'current' ? 'Up to date' : 'Check for updates'}
          </button>
        )}
      </div>
      {state.kind === 'error' && !dialogShown(state, open) && (
        <div className="update-error" title={state.text} onClick={() => set({ kind: 'idle' })}>
          {state.text}
        </div>
      )}
      {dialogShown(state, open) && (
        <UpdateDialog
          state={state}
          version={version}
          busy={busy}
          onClose={() => setOpen(false)}
          onInstall={() => void install()}
        />
      )}
    </>
  );
}
