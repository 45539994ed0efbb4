import { describe, expect, it } from 'vitest';
import type { RunState } from '../frame/runState';
import type { ImportConfig, Stage } from '../lib/types';
import { ageText } from './ageText';
import { flowStates } from './flow';
import { progressMeta } from './progressMeta';
import { runSteps, stepLooks } from './runSteps';

const config = (over: Partial<ImportConfig> = {}): ImportConfig => ({
  id: 'c1',
  name: 'n',
  awsProfileId: 'p',
  bucket: 'b',
  prefix: '',
  mysql: { mysqlPath: '/usr/bin/mysql', host: 'h', port: 3306, user: 'u' },
  database: 'db',
  cacheDownloads: true,
  fastMode: true,
  snapshot: { enabled: true, keep: 3 },
  postImportSql: '',
  ...over,
});

const run = (kind: 'import' | 'restore', stage: Stage, reached: Stage, extra: Partial<RunState['progress']> = {}): RunState => ({
  kind,
  reached,
  active: !['done', 'error', 'cancelled'].includes(stage),
  startedAt: 0,
  logs: [],
  progress: { configId: 'c1', stage, message: '', current: 0, total: 0, rate: 0, ...extra },
});

describe('runSteps', () => {
  it.each([
    [config(), 'import', 'Find latest,Download,Snapshot,Wipe,Import,Done'],
    [config({ snapshot: { enabled: false, keep: 3 } }), 'import', 'Find latest,Download,Verify & wipe,Import,Done'],
    [config({ postImportSql: ' \n ' }), 'import', 'Find latest,Download,Snapshot,Wipe,Import,Done'],
    [config({ postImportSql: 'SELECT 1' }), 'import', 'Find latest,Download,Snapshot,Wipe,Import,Post SQL,Done'],
    [config({ postImportSql: 'SELECT 1' }), 'restore', 'Verify & wipe,Restore,Done'],
  ] as const)('%#: %s steps', (c, kind, labels) => {
    expect(runSteps(c, kind).map((s) => s.label).join(',')).toBe(labels);
  });

  const withSnap = runSteps(config(), 'import');
  const noSnap = runSteps(config({ snapshot: { enabled: false, keep: 3 } }), 'import');
  const restore = runSteps(config(), 'restore');
  it.each([
    ['prepare counts as Snapshot', withSnap, run('import', 'prepare', 'prepare'), 'done,done,current,,,'],
    ['prepare counts as Verify & wipe', noSnap, run('import', 'prepare', 'prepare'), 'done,done,current,,'],
    ['wipe without snapshots', noSnap, run('import', 'wipe', 'wipe'), 'done,done,current,,'],
    ['done marks everything', withSnap, run('import', 'done', 'import'), 'done,done,done,done,done,done'],
    ['failed download', withSnap, run('import', 'error', 'download'), 'done,failed,,,,'],
    ['cancelled while importing', noSnap, run('import', 'cancelled', 'import'), 'done,done,done,failed,'],
    ['restore snapshotting has no step', restore, run('restore', 'snapshot', 'snapshot'), ',,'],
    ['restore failing in its snapshot marks none', restore, run('restore', 'error', 'snapshot'), ',,'],
    ['restore post SQL has no step', restore, run('restore', 'post', 'post'), ',,'],
    ['restore importing', restore, run('restore', 'import', 'import'), 'done,current,'],
  ])('%s', (_, steps, r, looks) => {
    expect(stepLooks(steps, r).join(',')).toBe(looks);
  });
});

describe('flowStates', () => {
  const pick = (f: ReturnType<typeof flowStates>) => [f.s3, f.link1, f.file, f.link2, f.db].join(',');
  it.each([
    ['no run', undefined, 'idle,idle,idle,idle,idle'],
    ['locating', run('import', 'locate', 'locate'), 'active,idle,idle,idle,idle'],
    ['downloading', run('import', 'download', 'download'), 'done,active,idle,idle,idle'],
    ['wiping', run('import', 'wipe', 'wipe'), 'done,done,active,idle,idle'],
    ['importing', run('import', 'import', 'import'), 'done,done,done,active,idle'],
    ['post SQL', run('import', 'post', 'post'), 'done,done,done,done,active'],
    ['done', run('import', 'done', 'post'), 'done,done,done,done,done'],
    ['failed in download', run('import', 'error', 'download'), 'done,failed,idle,idle,idle'],
    ['cancelled in snapshot', run('import', 'cancelled', 'snapshot'), 'done,done,failed,idle,idle'],
    ['restore snapshotting', run('restore', 'snapshot', 'snapshot'), 'idle,idle,active,idle,idle'],
    ['restore post SQL', run('restore', 'post', 'post'), 'idle,idle,done,done,active'],
    ['restore done', run('restore', 'done', 'import'), 'idle,idle,done,done,done'],
  ])('%s', (_, r, states) => {
    expect(pick(flowStates(r))).toBe(states);
  });

  it('fills only the link of the running transfer, uncapped', () => {
    const dl = flowStates(run('import', 'download', 'download', { current: 150, total: 100 }));
    expect([dl.link1Fill, dl.link2Fill]).toEqual([150, null]);
    const im = flowStates(run('import', 'import', 'import', { current: 25, total: 100 }));
    expect([im.link1Fill, im.link2Fill]).toEqual([null, 25]);
    const unknown = flowStates(run('import', 'download', 'download', { current: 5, total: 0 }));
    expect(unknown.link1Fill).toBeNull();
  });
});

describe('progressMeta', () => {
  it.each([
    [
      'download with total and rate',
      { stage: 'download', current: 52_428_800, total: 104_857_600, rate: 10_485_760 },
      ['measured', '50.0 MB / 100.0 MB · 50.0%', '10.0 MB/s · 5s left'],
    ],
    ['no total', { stage: 'download', current: 2048, total: 0, rate: 1024 }, ['indeterminate', '2.0 KB', '1.0 KB/s']],
    ['beyond total', { stage: 'import', current: 200, total: 100, rate: 0 }, ['measured', '200 B / 100 B · 100.0%', '']],
    ['null rate', { stage: 'snapshot', current: 1, total: 4, rate: null }, ['measured', '1 B / 4 B · 25.0%', '']],
    ['one-shot stage', { stage: 'wipe', current: 0, total: 0, rate: 0 }, ['indeterminate', '', '']],
    ['end', { stage: 'done', current: 0, total: 0, rate: 0 }, ['none', '', '']],
  ] as const)('%s', (_, p, [bar, left, right]) => {
    const m = progressMeta({ configId: 'c', message: '', ...p });
    expect([m.bar, m.left, m.right]).toEqual([bar, left, right]);
  });
});

describe('ageText', () => {
  it.each([
    [59, 'just now'],
    [60, '1 min ago'],
    [3599, '59 min ago'],
    [3600, '1 h ago'],
    [86399, '23 h ago'],
    [86400, '1 d ago'],
    [-500, 'just now'],
  ])('%d s old reads %s', (age, text) => {
    const now = 1_700_000_000_000;
    expect(ageText(now / 1000 - age, now)).toBe(text);
  });
});
