import Check from 'lucide-react/icons/check';
import X from 'lucide-react/icons/x';
import { useLayoutEffect, useRef } from 'react';
import type { RunState } from '../frame/runState';
import { formatDuration } from '../lib/format';
import type { ImportConfig } from '../lib/types';
import { progressMeta } from './progressMeta';
import { runSteps, stepLooks } from './runSteps';

interface Props {
  config: ImportConfig;
  run: RunState;
  now: number;
}

export function ProgressCard({ config, run, now }: Props) {
  const steps = runSteps(config, run.kind);
  const looks = stepLooks(steps, run);
  const meta = progressMeta(run.progress);
  const logRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const el = logRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [run.logs]);

  return (
    <div className="card run-card">
      <ol className="steps">
        {steps.map((s, i) => (
          <li key={s.label} className={'step' + (looks[i] ? ' ' + looks[i] : '')}>
            <span className="step-dot">
              {looks[i] === 'done' ? <Check size={13} strokeWidth={3} /> : looks[i] === 'failed' ? <X size={13} strokeWidth={3} /> : i + 1}
            </span>
            <span className="step-label">{s.label}</span>
          </li>
        ))}
      </ol>
      <div className={'status-line ' + run.progress.stage}>{run.progress.message}</div>
      {meta.bar !== 'none' && (
        <>
          <div className="bar">
            {meta.bar === 'measured' ? (
              <div className="bar-fill" style={{ width: `${meta.percent}%` }} />
            ) : (
              <div className="bar-fill indeterminate" />
            )}
          </div>
          {(meta.left || meta.right) && (
            <div className="bar-meta">
              <span>{meta.left}</span>
              <span>{meta.right}</span>
            </div>
          )}
        </>
      )}
      <div className="elapsed">{run.active ? 'Elapsed ' + formatDuration((now - run.startedAt) / 1000) : ''}</div>
      {run.logs.length > 0 && (
        <div className="log" ref={logRef}>
          {run.logs.map((l, i) => (
            <div key={i} className={'log-line ' + l.level}>
              <span className="at">{l.at}</span> {l.line}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
