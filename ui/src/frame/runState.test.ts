import { describe, expect, it } from 'vitest';
import type { ImportProgress, Stage } from '../lib/types';
import { applyLog, applyProgress, MAX_LOG_LINES, type Runs } from './runState';

const p = (stage: Stage, configId = 'c1'): ImportProgress => ({
  configId,
  stage,
  message: stage,
  current: 0,
  total: 0,
  rate: 0,
});
const log = (line: string, configId = 'c1') => ({ configId, level: 'info' as const, line });

function play(stages: Stage[], start: Runs = {}, now = 1000): Runs {
  return stages.reduce((r, s, i) => applyProgress(r, p(s), now + i), start);
}

describe('run state from progress events', () => {
  it.each<[Stage[], Partial<Runs[string]>]>([
    [['locate', 'download'], { kind: 'import', active: true, reached: 'download', startedAt: 1000 }],
    [['locate', 'download', 'error'], { kind: 'import', active: false, reached: 'download' }],
    [['prepare', 'wipe', 'import', 'done'], { kind: 'restore', active: false, reached: 'import' }],
    // A page that only sees the end of a job: an inactive restore stopped at locate.
    [['done'], { kind: 'restore', active: false, reached: 'locate' }],
    [['cancelled'], { kind: 'restore', active: false, reached: 'locate' }],
    // The kind comes only from the stage that starts the run.
    [['snapshot', 'locate'], { kind: 'restore', reached: 'locate' }],
  ])('%j gives %o', (stages, expected) => {
    expect(play(stages).c1).toMatchObject(expected);
  });

  it('starts a new run only when an active stage follows an ended one', () => {
    let r = play(['locate']);
    r = applyLog(r, log('first run'), 't');
    r = applyProgress(r, p('done'), 2000);
    r = applyLog(r, log('after end'), 't');
    r = applyProgress(r, p('error'), 2500); // a further terminal event keeps the logs
    expect(r.c1.logs.map((l) => l.line)).toEqual(['first run', 'after end']);
    expect(r.c1.startedAt).toBe(1000);

    r = applyProgress(r, p('prepare'), 3000);
    expect(r.c1).toMatchObject({ logs: [], startedAt: 3000, active: true, kind: 'restore', reached: 'prepare' });
  });

  it('keeps imports apart and applies each event to the latest state', () => {
    let r: Runs = {};
    r = applyProgress(r, p('locate', 'a'), 1);
    r = applyProgress(r, p('prepare', 'b'), 2);
    r = applyProgress(r, p('download', 'a'), 3);
    expect(r.a).toMatchObject({ kind: 'import', reached: 'download', active: true });
    expect(r.b).toMatchObject({ kind: 'restore', reached: 'prepare', active: true });
  });
});

describe('run log', () => {
  it('drops lines of an import without a run state', () => {
    const r = applyLog({}, log('early'), 't');
    expect(r).toEqual({});
  });

  it('keeps only the last 500 lines', () => {
    let r = play(['import']);
    for (let i = 1; i <= MAX_LOG_LINES + 1; i++) r = applyLog(r, log(`line ${i}`), 't');
    expect(r.c1.logs).toHaveLength(500);
    expect(r.c1.logs[0].line).toBe('line 2');
    expect(r.c1.logs[499]).toEqual({ level: 'info', line: 'line 501', at: 't' });
  });
});
