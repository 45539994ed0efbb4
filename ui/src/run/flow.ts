import type { RunState } from '../frame/runState';
import type { Stage } from '../lib/types';

export type FlowState = 'idle' | 'active' | 'done' | 'failed';

const ORDER: Stage[] = ['locate', 'download', 'prepare', 'snapshot', 'wipe', 'import', 'post', 'done'];

export interface FlowStates {
  s3: FlowState;
  link1: FlowState;
  file: FlowState;
  link2: FlowState;
  db: FlowState;
  /** Fill width of each link in percent, or null where the view sets none. */
  link1Fill: number | null;
  link2Fill: number | null;
}

export function flowStates(run: RunState | undefined): FlowStates {
  const stage = run?.progress.stage;
  const ref = run && (run.active || stage === 'done') ? stage : run?.reached;
  const found = ref ? ORDER.indexOf(ref) : -1;
  const i = found < 0 ? null : found;
  const state = (from: number, to: number): FlowState => {
    if (!run || i === null || (run.kind === 'restore' && to <= 1)) return 'idle';
    if (i > to || stage === 'done') return 'done';
    if (i >= from) {
      if (stage === 'error' || stage === 'cancelled') return 'failed';
      return run.active ? 'active' : 'idle';
    }
    return 'idle';
  };
  const p = run?.progress;
  const percent = run && p && run.active && p.total > 0 ? (p.current / p.total) * 100 : null;
  return {
    s3: state(0, 0),
    link1: state(1, 1),
    file: state(2, 4),
    link2: state(5, 5),
    db: stage === 'done' ? 'done' : state(6, 6),
    link1Fill: stage === 'download' ? percent : null,
    link2Fill: stage === 'import' ? percent : null,
  };
}
