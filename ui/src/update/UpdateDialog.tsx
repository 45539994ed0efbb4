import { formatBytes, formatDate } from '../lib/format';
import { downloadPercent, type UpdateState } from './updateState';

interface Props {
  state: UpdateState;
  version: string;
  busy: boolean;
  onClose: () => void;
  onInstall: () => void;
}

export function formatReleaseDate(date: string | null | undefined): string {
  return date ? formatDate(date) : '';
}

export function UpdateDialog({ state, version, busy, onClose, onInstall }: Props) {
  const update = state.kind === 'available' || state.kind === 'downloading' ? state.update : null;
  const closable = state.kind === 'available';
  const released = formatReleaseDate(update?.date);
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        if (closable && e.target === e.currentTarget) onClose();
      }}
    >
      <div className="modal narrow" role="dialog">
        <div className="modal-head">
          <h2>{state.kind === 'installed' ? 'Restarting…' : `Tidewell v${update?.version ?? ''}`}</h2>
          {closable && (
            <button className="icon-btn close-btn" title="Close" aria-label="Close" onClick={onClose}>
              ×
            </button>
          )}
        </div>
        {state.kind !== 'installed' && (
          <div className="modal-body form">
            <p className="muted small">
              You have v{version}.{released && ` Released ${released}.`}
            </p>
            {update?.body && <pre className="release-notes">{update.body}</pre>}
            {state.kind === 'downloading' && <DownloadBar done={state.done} total={state.total} />}
            {state.kind === 'available' && busy && (
              <div className="banner error">An import is running — installing restarts the app. Wait for it to finish.</div>
            )}
          </div>
        )}
        {state.kind === 'available' && (
          <div className="modal-foot">
            <span className="grow" />
            <button className="btn ghost" onClick={onClose}>
              Later
            </button>
            <button className="btn primary" disabled={busy} onClick={onInstall}>
              Install &amp; restart
            </button>
          </div>
        )}
      </div>
    </div>
  );
}

function DownloadBar({ done, total }: { done: number; total: number }) {
  const percent = downloadPercent(done, total);
  return (
    <div>
      <div className="bar">
        {percent === null ? (
          <div className="bar-fill indeterminate" />
        ) : (
          <div className="bar-fill" style={{ width: `${percent}%` }} />
        )}
      </div>
      <div className="bar-meta">
        <span>
          {formatBytes(done)}
          {total > 0 && ' / ' + formatBytes(total)}
        </span>
      </div>
    </div>
  );
}
