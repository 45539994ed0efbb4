import Database from 'lucide-react/icons/database';
import FileDown from 'lucide-react/icons/file-down';
import KeyRound from 'lucide-react/icons/key-round';
import Plus from 'lucide-react/icons/plus';
import type { AppData, History, ImportConfig } from '../lib/types';
import { UpdateControl } from '../update/UpdateControl';
import { dragHandlers } from './drag';
import { logoUrl } from './logo';
import { stageLabel, type RunState, type Runs } from './runState';
import type { View } from './view';

interface Props {
  data: AppData;
  history: History;
  runs: Runs;
  view: View;
  busy: boolean;
  onSelect: (view: View) => void;
  onNewImport: () => void;
  onImportFile: () => void;
}

function entryStatus(run: RunState | undefined, ok: boolean | undefined): string {
  if (run?.active) return 'running';
  if (ok === undefined) return 'idle';
  return ok ? 'ok' : 'fail';
}

function secondLine(config: ImportConfig, run: RunState | undefined): string {
  if (run?.active) return stageLabel(run.progress.stage);
  return config.database || 'not configured';
}

export function Sidebar({ data, history, runs, view, busy, onSelect, onNewImport, onImportFile }: Props) {
  const hasProfiles = data.awsProfiles.length > 0;
  const count = data.awsProfiles.length;
  return (
    <aside className="sidebar">
      <div className="titlebar-drag" {...dragHandlers} />
      <div className="brand" {...dragHandlers}>
        <img className="logo" src={logoUrl} alt="" />
        <div>
          <div className="brand-name">Tidewell</div>
          <div className="brand-sub">S3 → local MySQL</div>
        </div>
      </div>
      <div className="side-section">
        <div className="side-heading">
          <span>Imports</span>
          <span className="side-tools">
            <button className="icon-btn" title="Import config from file…" onClick={onImportFile}>
              <FileDown size={15} />
            </button>
            <button className="icon-btn" title="New import" disabled={!hasProfiles} onClick={onNewImport}>
              <Plus size={15} />
            </button>
          </span>
        </div>
        {data.importConfigs.length === 0 && (
          <div className="side-note">
            {hasProfiles
              ? 'No imports yet. Click + to add one, or import a shared config file.'
              : 'Add an AWS profile first, or import a shared config file.'}
          </div>
        )}
        {data.importConfigs.map((c) => {
          const run = runs[c.id];
          const selected = view.kind === 'import' && view.id === c.id;
          return (
            <button
              key={c.id}
              className={'side-item' + (selected ? ' selected' : '')}
              onClick={() => onSelect({ kind: 'import', id: c.id })}
            >
              <span className="side-icon">
                <Database size={15} />
                <span className={'dot ' + entryStatus(run, history[c.id]?.ok)} />
              </span>
              <span className="side-label">
                <div>{c.name}</div>
                <div className="side-sub">{secondLine(c, run)}</div>
              </span>
            </button>
          );
        })}
      </div>
      <div className="side-footer">
        <button
          className={'side-item' + (view.kind === 'profiles' ? ' selected' : '')}
          onClick={() => onSelect({ kind: 'profiles' })}
        >
          <span className="side-icon">
            <KeyRound size={15} />
          </span>
          <span className="side-label">
            <div>AWS profiles </div>
            <div className="side-sub">{count} configured</div>
          </span>
        </button>
        <UpdateControl busy={busy} />
      </div>
    </aside>
  );
}
