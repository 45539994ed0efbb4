import { formatBytes, formatDateTime } from '../lib/format';
import type { ImportConfig, SnapshotInfo } from '../lib/types';
import { ageText } from './ageText';

interface Props {
  config: ImportConfig;
  snapshots: SnapshotInfo[];
  active: boolean;
  now: number;
  restoreAsked: string | null;
  onAskRestore: (file: string | null) => void;
  onRestore: (file: string) => void;
  onDelete: (file: string) => void;
}

export function SnapshotsCard(p: Props) {
  return (
    <div className="card">
      <div className="section-head">
        <h2>Snapshots</h2>
        <span className="muted small">taken automatically before each wipe</span>
      </div>
      {p.snapshots.length === 0 ? (
        <div className="muted">
          None yet. The next import will snapshot `{p.config.database}` first.
        </div>
      ) : (
        <div className="snap-list">
          {p.snapshots.map((s, i) => (
            <div className="snap-row" key={s.file}>
              <div className="grow">
                <div>
                  {formatDateTime(s.createdSecs * 1000)}
                  {i === 0 && <span className="badge">newest</span>}
                </div>
                <div className="muted small">
                  {formatBytes(s.size)} gz · {ageText(s.createdSecs, p.now)}
                </div>
              </div>
              {p.restoreAsked === s.file ? (
                <div className="confirm">
                  <span>
                    Replace <b className="mono">{p.config.database}</b>?
                  </span>
                  <button
                    className="btn danger small-btn"
                    onClick={() => {
                      p.onAskRestore(null);
                      p.onRestore(s.file);
                    }}
                  >
                    Restore
                  </button>
                  <button className="btn ghost small-btn" onClick={() => p.onAskRestore(null)}>
                    No
                  </button>
                </div>
              ) : (
                <div className="actions">
                  <button className="btn small-btn" disabled={p.active} onClick={() => p.onAskRestore(s.file)}>
                    Restore
                  </button>
                  <button className="btn danger-ghost small-btn" disabled={p.active} onClick={() => p.onDelete(s.file)}>
                    Delete
                  </button>
                </div>
              )}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
