import type { ImportLogLine, ImportProgress, Stage } from '../lib/types';

export const ACTIVE_STAGES: readonly Stage[] = ['locate', 'download', 'prepare', 'snapshot', 'wipe', 'import', 'post'];
export const MAX_LOG_LINES = 500;

export function isActiveStage(stage: string): boolean {
  return (ACTIVE_STAGES as readonly string[]).includes(stage);
}

export interface RunLogEntry {
  level: 'info' | 'error';
  line: string;
  at: string;
}

export type RunKind = 'import' | 'restore';

export interface RunState {
  progress: ImportProgress;
  logs: RunLogEntry[];
  startedAt: number;
  active: boolean;
  kind: RunKind;
  reached: Stage;
}

export type Runs = Record<string, RunState>;

export function applyProgress(runs: Runs, p: ImportProgress, now: number): Runs {
  const n = runs[p.configId];
  const active = isActiveStage(p.stage);
  const fresh = !n || (!n.active && active);
  const next: RunState = {
    progress: p,
    logs: fresh ? [] : n.logs,
    startedAt: fresh ? now : n.startedAt,
    active,
    kind: fresh ? (p.stage === 'locate' ? 'import' : 'restore') : n.kind,
    reached: active ? p.stage : fresh ? 'locate' : n.reached,
  };
  return { ...runs, [p.configId]: next };
}

export function applyLog(runs: Runs, l: ImportLogLine, at: string): Runs {
  const n = runs[l.configId];
  if (!n) return runs;
  const logs = [...n.logs, { level: l.level, line: l.line, at }];
  if (logs.length > MAX_LOG_LINES) logs.splice(0, logs.length - MAX_LOG_LINES);
  return { ...runs, [l.configId]: { ...n, logs } };
}

export function anyActive(runs: Runs): boolean {
  return Object.values(runs).some((r) => r.active);
}

const STAGE_LABELS: Partial<Record<Stage, string>> = {
  locate: 'Finding latest…',
  download: 'Downloading…',
  prepare: 'Preparing…',
  snapshot: 'Snapshotting…',
  wipe: 'Wiping…',
  import: 'Importing…',
  post: 'Running SQL…',
};

export function stageLabel(stage: Stage): string {
  return STAGE_LABELS[stage] ?? '';
}
