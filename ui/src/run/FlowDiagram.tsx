import Cloud from 'lucide-react/icons/cloud';
import Database from 'lucide-react/icons/database';
import FileArchive from 'lucide-react/icons/file-archive';
import type { ReactNode } from 'react';
import type { RunState } from '../frame/runState';
import { formatBytes } from '../lib/format';
import type { ImportConfig, ObjectInfo } from '../lib/types';
import { flowStates, type FlowState } from './flow';

interface Props {
  config: ImportConfig;
  run: RunState | undefined;
  latest: ObjectInfo | null;
}

function Node(props: { state: FlowState; edge?: boolean; icon: ReactNode; label: string; sub: string; name: string }) {
  return (
    <div className={`flow-node ${props.state}${props.edge ? ' edge' : ''}`} data-node={props.name}>
      <div className="flow-icon">{props.icon}</div>
      <div>
        <div className="flow-label" title={props.label}>
          {props.label}
        </div>
        <div className="flow-sub" title={props.sub}>
          {props.sub}
        </div>
      </div>
    </div>
  );
}

function Link({ state, fill, name }: { state: FlowState; fill: number | null; name: string }) {
  const sliding = state === 'active' && fill === null;
  return (
    <div className={`flow-link ${state}`} data-link={name}>
      <div className="flow-track">
        <div
          className={'flow-fill' + (sliding ? ' sliding' : '')}
          style={fill !== null && state === 'active' ? { width: `${fill}%` } : undefined}
        />
      </div>
    </div>
  );
}

export function FlowDiagram({ config, run, latest }: Props) {
  const f = flowStates(run);
  const fileName = latest ? latest.key.split('/').pop() || latest.key : 'latest dump';
  return (
    <div className="flow">
      <Node name="s3" state={f.s3} edge icon={<Cloud size={20} />} label={config.bucket} sub={config.prefix || '/'} />
      <Link name="download" state={f.link1} fill={f.link1Fill} />
      <Node
        name="file"
        state={f.file}
        icon={<FileArchive size={20} />}
        label={fileName}
        sub={latest ? formatBytes(latest.size) : '—'}
      />
      <Link name="import" state={f.link2} fill={f.link2Fill} />
      <Node
        name="db"
        state={f.db}
        edge
        icon={<Database size={20} />}
        label={config.database}
        sub={`${config.mysql.host}:${config.mysql.port}`}
      />
    </div>
  );
}
