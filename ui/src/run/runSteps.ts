import type { RunKind, RunState } from '../frame/runState';
import type { ImportConfig, Stage } from '../lib/types';
import { hasPostSql } from './configured';

export interface RunStep {
  label: string;
  stages: Stage[];
}

export type StepLook = '' | 'current' | 'done' | 'failed';

export function runSteps(c: ImportConfig, kind: RunKind): RunStep[] {
  if (kind === 'restore') {
    return [
      { label: 'Verify & wipe', stages: ['prepare', 'wipe'] },
      { label: 'Restore', stages: ['import'] },
      { label: 'Done', stages: ['done'] },
    ];
  }
  const steps: RunStep[] = [
    { label: 'Find latest', stages: ['locate'] },
    { label: 'Download', stages: ['download'] },
  ];
  if (c.snapshot.enabled) {
    steps.push({ label: 'Snapshot', stages: ['prepare', 'snapshot'] }, { label: 'Wipe', stages: ['wipe'] });
  } else {
    steps.push({ label: 'Verify & wipe', stages: ['prepare', 'wipe'] });
  }
  steps.push({ label: 'Import', stages: ['import'] });
  if (hasPostSql(c)) steps.push({ label: 'Post SQL', stages: ['post'] });
  steps.push({ label: 'Done', stages: ['done'] });
  return steps;
}

function position(steps: RunStep[], stage: Stage): number | null {
  const i = steps.findIndex((s) => s.stages.includes(stage));
  return i < 0 ? null : i;
}

/** The look of each step for the run's latest progress. */
export function stepLooks(steps: RunStep[], run: RunState): StepLook[] {
  const stage = run.progress.stage;
  if (stage === 'error' || stage === 'cancelled') {
    const failed = position(steps, run.reached);
    return steps.map((_, i) => (failed === null ? '' : i < failed ? 'done' : i === failed ? 'failed' : ''));
  }
  const current = position(steps, stage);
  return steps.map((_, i) => {
    if (stage === 'done') return 'done';
    if (current === null) return '';
    return i < current ? 'done' : i === current ? 'current' : '';
  });
}
