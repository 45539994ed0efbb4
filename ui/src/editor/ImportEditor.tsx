import Check from 'lucide-react/icons/check';
import TriangleAlert from 'lucide-react/icons/triangle-alert';
import { useEffect, useId, useRef, useState } from 'react';
import { api } from '../lib/api';
import { errorToText, isAccessDenied } from '../lib/errors';
import type { AppData, ImportConfig, MysqlConn } from '../lib/types';
import { ProfileOptions } from '../profiles/ProfileOptions';
import { SecretInput } from '../profiles/SecretInput';
import { CommitInput } from './CommitInput';
import { isChanged, keepFromText, portFromText } from './draft';
import { S3Browser } from './S3Browser';
import { commitBucket, commitPrefix } from './s3path';
import { ToggleRow } from './ToggleRow';

interface Props {
  config: ImportConfig;
  data: AppData;
  locked: boolean;
  onSave: (draft: ImportConfig) => Promise<void>;
  onDelete: () => void;
}

type PostSql = { state: 'idle' | 'running' | 'ok' } | { state: 'error'; text: string };

const SQL_PLACEHOLDER = [
  "UPDATE users SET email = CONCAT('user', id, '@example.test');",
  "UPDATE users SET password = '$2y$10$abcdefghijklmnopqrstuuTestOnlyHashValue12345678901234';",
  'TRUNCATE TABLE sessions;',
].join('\n');

export function ImportEditor({ config, data, locked, onSave, onDelete }: Props) {
  const [draft, setDraft] = useState(config);
  const [detected, setDetected] = useState<string[]>([]);
  const [buckets, setBuckets] = useState<string[] | null>(null);
  const [bucketError, setBucketError] = useState<unknown>(null);
  const [databases, setDatabases] = useState<string[] | null>(null);
  const [dbError, setDbError] = useState<string | null>(null);
  const [loadingDbs, setLoadingDbs] = useState(false);
  const [deleteAsked, setDeleteAsked] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [postSql, setPostSql] = useState<PostSql>({ state: 'idle' });
  const clientsId = useId();
  const dbsId = useId();
  const alive = useRef(true);

  useEffect(() => setDraft(config), [config]);

  useEffect(() => {
    alive.current = true;
    api.detectMysql().then(
      (paths) => {
        if (!alive.current) return;
        setDetected(paths);
        if (paths.length > 0)
          setDraft((d) => (d.mysql.mysqlPath === '' ? { ...d, mysql: { ...d.mysql, mysqlPath: paths[0] } } : d));
      },
      () => {},
    );
    return () => {
      alive.current = false;
    };
  }, []);

  const profile = data.awsProfiles.find((p) => p.id === draft.awsProfileId);
  const profileRef = useRef(profile);
  profileRef.current = profile;

  useEffect(() => {
    const p = profileRef.current;
    let current = true;
    // Without a profile the bucket field falls back to its disabled text form.
    setBuckets(null);
    setBucketError(null);
    if (!p) return;
    api.listBuckets(p).then(
      (b) => current && setBuckets(b),
      (e) => current && setBucketError(e ?? 'Unknown error'),
    );
    return () => {
      current = false;
    };
  }, [profile?.id]);

  const update = (patch: Partial<ImportConfig>) => setDraft((d) => ({ ...d, ...patch }));
  const updateMysql = (patch: Partial<MysqlConn>) => setDraft((d) => ({ ...d, mysql: { ...d.mysql, ...patch } }));
  const changed = isChanged(draft, config);

  const loadDatabases = async () => {
    setDbError(null);
    setLoadingDbs(true);
    try {
      const list = await api.listDatabases(draft.mysql, draft.id);
      if (alive.current) setDatabases(list);
    } catch (e) {
      if (alive.current) {
        setDbError(errorToText(e));
        setDatabases(null);
      }
    } finally {
      if (alive.current) setLoadingDbs(false);
    }
  };

  const runNow = async () => {
    setPostSql({ state: 'running' });
    try {
      await api.runPostSql(draft.mysql, draft.id, draft.database, draft.postImportSql);
      if (alive.current) setPostSql({ state: 'ok' });
    } catch (e) {
      if (alive.current) setPostSql({ state: 'error', text: errorToText(e) });
    }
  };

  const save = async () => {
    setSaveError(null);
    try {
      await onSave(draft);
    } catch (e) {
      if (alive.current) setSaveError(errorToText(e));
    }
  };

  const bucketPlaceholder = !profile
    ? 'Select an AWS profile first'
    : bucketError === null
      ? 'Loading buckets…'
      : 'my-bucket or s3://my-bucket/path/';

  return (
    <div className="form-stack editor">
      <div className="card">
        <div className="section-head">
          <h2>General</h2>
        </div>
        <div className="grid2">
          <label>
            Name
            <input value={draft.name} onChange={(e) => update({ name: e.target.value })} />
          </label>
          <label>
            AWS profile
            <select
              value={draft.awsProfileId}
              onChange={(e) => update({ awsProfileId: e.target.value, bucket: '', prefix: '' })}
            >
              <option value="">Select…</option>
              <ProfileOptions profiles={data.awsProfiles} />
            </select>
          </label>
        </div>
      </div>

      <div className="card">
        <div className="section-head">
          <h2>Source · S3</h2>
        </div>
        <div className="form">
          <div className="grid2">
            <label>
              Bucket
              {buckets !== null ? (
                <select value={draft.bucket} onChange={(e) => update({ bucket: e.target.value, prefix: '' })}>
                  <option value="">Select a bucket…</option>
                  {draft.bucket !== '' && !buckets.includes(draft.bucket) && (
                    <option value={draft.bucket}>{draft.bucket}</option>
                  )}
                  {buckets.map((b) => (
                    <option key={b} value={b}>
                      {b}
                    </option>
                  ))}
                </select>
              ) : (
                <CommitInput
                  className="mono"
                  spellCheck={false}
                  value={draft.bucket}
                  disabled={!profile}
                  placeholder={bucketPlaceholder}
                  onCommit={(t) => setDraft((d) => ({ ...d, ...commitBucket(t, d) }))}
                />
              )}
            </label>
            <label>
              <span>
                Path <span className="muted">(prefix)</span>
              </span>
              <CommitInput
                className="mono"
                spellCheck={false}
                value={draft.prefix}
                disabled={draft.bucket === ''}
                placeholder="backups/mysql/"
                onCommit={(t) => update({ prefix: commitPrefix(t) })}
              />
            </label>
          </div>
          {bucketError !== null && (
            <p className="hint">
              {isAccessDenied(bucketError)
                ? "This key can't list all buckets (normal for single-bucket keys). Type the bucket name, or paste an s3:// URL."
                : "Can't list buckets: " + errorToText(bucketError)}
            </p>
          )}
          {profile && draft.bucket !== '' && (
            <S3Browser
              profile={profile}
              bucket={draft.bucket}
              prefix={draft.prefix}
              onPrefix={(prefix) => update({ prefix })}
            />
          )}
          <p className="hint">
            The newest <code>.zip</code>, <code>.gz</code> or <code>.sql</code> file anywhere under this path is
            imported.
          </p>
        </div>
      </div>

      <div className="card">
        <div className="section-head">
          <h2>Target · MySQL</h2>
        </div>
        <div className="form">
          <label>
            mysql client binary
            <input
              className="mono"
              spellCheck={false}
              list={clientsId}
              value={draft.mysql.mysqlPath}
              placeholder="/opt/homebrew/bin/mysql"
              onChange={(e) => updateMysql({ mysqlPath: e.target.value })}
            />
            <datalist id={clientsId}>
              {detected.map((p) => (
                <option key={p} value={p} />
              ))}
            </datalist>
            {detected.length > 1 && <p className="hint">Detected: {detected.join(' · ')}</p>}
          </label>
          <div className="grid4">
            <label className="span2">
              Host
              <input value={draft.mysql.host} onChange={(e) => updateMysql({ host: e.target.value })} />
            </label>
            <label>
              Port
              <input
                type="number"
                value={draft.mysql.port}
                onChange={(e) => updateMysql({ port: portFromText(e.target.value) })}
              />
            </label>
            <label>
              User
              <input value={draft.mysql.user} onChange={(e) => updateMysql({ user: e.target.value })} />
            </label>
          </div>
          <label>
            Password
            <SecretInput
              value={draft.mysql.password}
              saved={config.mysql.password === undefined || config.mysql.password === null}
              allowRemove
              placeholderNone="no password"
              onChange={(password) => updateMysql({ password })}
            />
          </label>
          <div className="db-row">
            <label className="grow">
              Database to replace
              <input
                className="mono"
                spellCheck={false}
                list={dbsId}
                value={draft.database}
                placeholder="pick from list or type a new name"
                onChange={(e) => update({ database: e.target.value.trim() })}
              />
              <datalist id={dbsId}>
                {(databases ?? []).map((d) => (
                  <option key={d} value={d} />
                ))}
              </datalist>
            </label>
            <button
              className="btn"
              disabled={loadingDbs || draft.mysql.mysqlPath === ''}
              onClick={() => void loadDatabases()}
            >
              {loadingDbs ? 'Connecting…' : 'Load databases'}
            </button>
          </div>
          {dbError !== null && <div className="banner error">{dbError}</div>}
          {databases !== null &&
            (databases.length === 0 ? (
              <p className="muted small">Connected — no user databases yet.</p>
            ) : (
              <div className="chips">
                {databases.map((d) => (
                  <button
                    type="button"
                    key={d}
                    className={'chip' + (d === draft.database ? ' on' : '')}
                    onClick={() => update({ database: d })}
                  >
                    {d}
                  </button>
                ))}
              </div>
            ))}
          <p className="hint warn-text">
            <TriangleAlert size={13} /> On import this database is dropped and recreated.
            {draft.snapshot.enabled ? ' A snapshot is taken first so you can restore it.' : ' Everything in it is lost.'}
          </p>
        </div>
      </div>

      <div className="card">
        <div className="section-head">
          <h2>Options</h2>
        </div>
        <ToggleRow
          checked={draft.snapshot.enabled}
          onChange={(enabled) => update({ snapshot: { ...draft.snapshot, enabled } })}
          title="Snapshot before wiping"
          desc="mysqldump the current database first, so a bad import can be undone from the Run tab."
        >
          {draft.snapshot.enabled && (
            <label className="inline">
              Keep last
              <input
                type="number"
                min={1}
                max={50}
                value={draft.snapshot.keep}
                onChange={(e) => update({ snapshot: { ...draft.snapshot, keep: keepFromText(e.target.value) } })}
              />
            </label>
          )}
        </ToggleRow>
        <ToggleRow
          checked={draft.cacheDownloads}
          onChange={(cacheDownloads) => update({ cacheDownloads })}
          title="Keep last download"
          desc="Skip the download when the file in S3 hasn't changed (same ETag). Uses disk space for one dump."
        />
        <ToggleRow
          checked={draft.fastMode}
          onChange={(fastMode) => update({ fastMode })}
          title="Fast import"
          desc="Disable foreign-key/unique checks and autocommit while loading. Usually 2–5× faster."
        />
      </div>

      <div className="card">
        <div className="section-head">
          <h2>Post-import SQL</h2>
        </div>
        <div className="form">
          <p className="hint">
            Runs against {draft.database ? <b>{draft.database}</b> : 'the database'} after every successful import.
            Use it to scrub personal data, reset passwords, or truncate noisy tables.
          </p>
          <textarea
            className="sql"
            rows={6}
            spellCheck={false}
            value={draft.postImportSql}
            placeholder={SQL_PLACEHOLDER}
            onChange={(e) => update({ postImportSql: e.target.value })}
          />
          <div className="actions">
            <button
              className="btn"
              disabled={
                draft.postImportSql.trim() === '' || draft.database === '' || postSql.state === 'running' || locked
              }
              onClick={() => void runNow()}
            >
              {postSql.state === 'running' ? 'Running…' : 'Run now on current DB'}
            </button>
            {postSql.state === 'ok' && (
              <span className="ok-text">
                <Check size={14} /> Applied
              </span>
            )}
          </div>
          {postSql.state === 'error' && <div className="banner error">{postSql.text}</div>}
        </div>
      </div>

      {saveError !== null && <div className="banner error">{saveError}</div>}
      <div className="actions sticky">
        {deleteAsked ? (
          <>
            <span>Delete this import config?</span>
            <button className="btn danger" onClick={onDelete}>
              Delete
            </button>
            <button className="btn ghost" onClick={() => setDeleteAsked(false)}>
              Keep
            </button>
          </>
        ) : (
          <button className="btn danger-ghost" disabled={locked} onClick={() => setDeleteAsked(true)}>
            Delete import
          </button>
        )}
        <span className="grow" />
        {changed && (
          <button className="btn ghost" onClick={() => setDraft(config)}>
            Revert
          </button>
        )}
        <button
          className="btn primary"
          disabled={!changed || locked}
          title={locked ? "Can't edit while an import is running" : undefined}
          onClick={() => void save()}
        >
          Save
        </button>
      </div>
    </div>
  );
}
