import Play from 'lucide-react/icons/play';
import Square from 'lucide-react/icons/square';
import Zap from 'lucide-react/icons/zap';
import { useCallback, useEffect, useRef, useState } from 'react';
import type { RunState } from '../frame/runState';
import { api } from '../lib/api';
import { errorToText } from '../lib/errors';
import { formatBytes, formatDateTime } from '../lib/format';
import type { AwsProfile, CacheMeta, ImportConfig, LastImport, ObjectInfo, SnapshotInfo } from '../lib/types';
import { hasPostSql, isFullyConfigured } from './configured';
import { FlowDiagram } from './FlowDiagram';
import { ProgressCard } from './ProgressCard';
import { SnapshotsCard } from './SnapshotsCard';

interface Props {
  config: ImportConfig;
  profile: AwsProfile | undefined;
  run: RunState | undefined;
  last: LastImport | undefined;
  filesVersion: number;
  onConfigure: () => void;
}

type Latest = 'checking' | null | ObjectInfo;

export function cacheMatches(config: ImportConfig, cache: CacheMeta | null, latest: Latest): boolean {
  return (
    config.cacheDownloads &&
    !!cache &&
    latest !== null &&
    latest !== 'checking' &&
    cache.etag !== '' &&
    cache.etag === latest.etag &&
    cache.key === latest.key
  );
}

export function RunView({ config, profile, run, last, filesVersion, onConfigure }: Props) {
  const [latest, setLatest] = useState<Latest>('checking');
  const [latestError, setLatestError] = useState<string | null>(null);
  const [cache, setCache] = useState<CacheMeta | null>(null);
  const [snapshots, setSnapshots] = useState<SnapshotInfo[]>([]);
  const [confirming, setConfirming] = useState(false);
  const [restoreAsked, setRestoreAsked] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const active = !!run?.active;
  const id = config.id;

  const profileRef = useRef(profile);
  profileRef.current = profile;
  const latestSeq = useRef(0);

  useEffect(() => {
    const p = profileRef.current;
    if (!p || config.bucket === '') return;
    const seq = ++latestSeq.current;
    setLatest('checking');
    setLatestError(null);
    api.findLatest(p, config.bucket, config.prefix).then(
      (o) => seq === latestSeq.current && setLatest(o),
      (e) => seq === latestSeq.current && setLatestError(errorToText(e)),
    );
    return () => {
      latestSeq.current++;
    };
  }, [profile?.id, config.bucket, config.prefix, last?.finishedAt]);

  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const reloadFiles = useCallback(() => {
    api.cacheInfo(id).then(
      (c) => alive.current && setCache(c),
      () => alive.current && setCache(null),
    );
    api.listSnapshots(id).then(
      (s) => alive.current && setSnapshots(s),
      () => alive.current && setSnapshots([]),
    );
  }, [id]);

  useEffect(reloadFiles, [reloadFiles, filesVersion]);

  useEffect(() => {
    if (!active) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [active]);

  const action = async (fn: () => Promise<unknown>) => {
    setActionError(null);
    try {
      await fn();
    } catch (e) {
      if (alive.current) setActionError(errorToText(e));
    }
  };
  const thenReload = (fn: () => Promise<unknown>) => action(fn).finally(reloadFiles);

  const configured = isFullyConfigured(config);
  const snapOn = config.snapshot.enabled;

  return (
    <>
      {configured ? (
        <div className="card hero">
          <FlowDiagram config={config} run={run} latest={latest === 'checking' ? null : latest} />
          <div className="hero-row">
            <div className="grow">
              <h3 className="eyebrow">Latest dump in S3</h3>
              {latestError !== null ? (
                <div className="error-text">{latestError}</div>
              ) : latest === 'checking' ? (
                <div className="muted">Checking…</div>
              ) : latest === null ? (
                <div className="warn-text">No .zip / .gz / .sql files found under this path</div>
              ) : (
                <>
                  <div className="latest-key mono">{latest.key}</div>
                  <div className="muted small">
                    {formatBytes(latest.size)} · {formatDateTime(latest.lastModified)}
                    {cacheMatches(config, cache, latest) && (
                      <span className="badge cache">
                        <Zap size={10} /> cached — no download needed
                      </span>
                    )}
                  </div>
                </>
              )}
              <div className="feature-pills">
                {snapOn && <span className="pill">snapshot ×{config.snapshot.keep}</span>}
                {config.fastMode && <span className="pill">fast mode</span>}
                {hasPostSql(config) && <span className="pill">post SQL</span>}
              </div>
            </div>
            {active ? (
              <button className="btn danger" onClick={() => void api.cancelImport(id).catch(() => {})}>
                <Square size={13} fill="currentColor" /> Cancel
              </button>
            ) : confirming ? (
              <div className="confirm">
                <span>
                  {snapOn ? 'Snapshot, then drop' : 'Drop'} <b className="mono">{config.database}</b> and import?
                </span>
                <button
                  className="btn danger"
                  onClick={() => {
                    setConfirming(false);
                    void action(() => api.startImport(id));
                  }}
                >
                  Yes, wipe &amp; import
                </button>
                <button className="btn ghost" onClick={() => setConfirming(false)}>
                  No
                </button>
              </div>
            ) : (
              <button className="btn primary big" disabled={latest === null} onClick={() => setConfirming(true)}>
                <Play size={15} fill="currentColor" /> Import latest
              </button>
            )}
          </div>
        </div>
      ) : (
        <div className="card empty-card">
          <p>This import isn't fully configured yet.</p>
          <button className="btn primary" onClick={onConfigure}>
            Configure
          </button>
        </div>
      )}
      {configured && (
        <>
          {actionError !== null && <div className="banner error">{actionError}</div>}
          {run && <ProgressCard config={config} run={run} now={now} />}
          {last && !active && (
            <div className="card row">
              <span className={'dot ' + (last.ok ? 'ok' : 'fail')} />
              <div className="grow">
                <div>
                  Last run {last.ok ? 'succeeded' : 'failed'} · {formatDateTime(last.finishedAt)}
                </div>
                <div className="mono small muted">{last.ok ? last.key : last.message}</div>
              </div>
            </div>
          )}
          {(snapshots.length > 0 || snapOn) && (
            <SnapshotsCard
              config={config}
              snapshots={snapshots}
              active={active}
              now={Date.now()}
              restoreAsked={restoreAsked}
              onAskRestore={setRestoreAsked}
              onRestore={(file) => void action(() => api.restoreSnapshot(id, file))}
              onDelete={(file) => void thenReload(() => api.deleteSnapshot(id, file))}
            />
          )}
          {cache && (
            <div className="card row">
              <span className="row-icon">
                <Zap size={16} />
              </span>
              <div className="grow">
                <div>Cached download</div>
                <div className="mono small muted">
                  {cache.key} · {formatBytes(cache.size)}
                </div>
              </div>
              <button className="btn danger-ghost small-btn" disabled={active} onClick={() => void thenReload(() => api.clearCache(id))}>
                Clear
              </button>
            </div>
          )}
        </>
      )}
    </>
  );
}
