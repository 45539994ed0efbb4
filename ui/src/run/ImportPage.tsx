import Play from 'lucide-react/icons/play';
import SlidersHorizontal from 'lucide-react/icons/sliders-horizontal';
import { useState } from 'react';
import type { Save } from '../frame/App';
import type { RunState } from '../frame/runState';
import { ImportEditor } from '../editor/ImportEditor';
import { ExportButton, type Notice } from '../importfile/ExportButton';
import type { AppData, ImportConfig, LastImport } from '../lib/types';
import { isFullyConfigured } from './configured';
import { RunView } from './RunView';

interface Props {
  config: ImportConfig;
  data: AppData;
  save: Save;
  run: RunState | undefined;
  last: LastImport | undefined;
  filesVersion: number;
  onDeleted: () => void;
}

export function ImportPage({ config, data, save, run, last, filesVersion, onDeleted }: Props) {
  const [tab, setTab] = useState<'run' | 'config'>(() => (isFullyConfigured(config) ? 'run' : 'config'));
  const [notice, setNotice] = useState<Notice | null>(null);
  const profile = data.awsProfiles.find((p) => p.id === config.awsProfileId);
  const m = config.mysql;

  const onSave = async (draft: ImportConfig) => {
    await save({ ...data, importConfigs: data.importConfigs.map((c) => (c.id === draft.id ? draft : c)) });
    if (isFullyConfigured(draft)) setTab('run');
  };

  const onDelete = async () => {
    try {
      await save({ ...data, importConfigs: data.importConfigs.filter((c) => c.id !== config.id) });
    } catch {
      return; // the list and the selection stay as they were
    }
    onDeleted();
  };

  return (
    <div className="page">
      <div className="page-header">
        <div className="grow">
          <h1>{config.name}</h1>
          <p className="mono small muted route">
            s3://{config.bucket || '?'}/{config.prefix}
            <span className="arrow">→</span>
            {m.user}@{m.host}:{m.port}/{config.database || '?'}
          </p>
        </div>
        <div className="header-actions">
          <ExportButton config={config} onNotice={setNotice} />
          <div className="tabs">
            <button className={tab === 'run' ? 'on' : ''} onClick={() => setTab('run')}>
              <Play size={13} /> Run
            </button>
            <button className={tab === 'config' ? 'on' : ''} onClick={() => setTab('config')}>
              <SlidersHorizontal size={13} /> Configure
            </button>
          </div>
        </div>
      </div>
      {notice && (
        <div className={'banner page-notice ' + (notice.ok ? 'ok' : 'error')} onClick={() => setNotice(null)}>
          {notice.text}
        </div>
      )}
      {tab === 'run' ? (
        <RunView
          config={config}
          profile={profile}
          run={run}
          last={last}
          filesVersion={filesVersion}
          onConfigure={() => setTab('config')}
        />
      ) : (
        <ImportEditor config={config} data={data} locked={!!run?.active} onSave={onSave} onDelete={onDelete} />
      )}
    </div>
  );
}
