import TriangleAlert from 'lucide-react/icons/triangle-alert';
import { useEffect, useId, useRef, useState } from 'react';
import type { Save } from '../frame/App';
import { api } from '../lib/api';
import { errorToText } from '../lib/errors';
import type { AppData, AwsProfile, ImportFilePreview } from '../lib/types';
import { ProfileFields, type SetField } from '../profiles/ProfileFields';
import { ProfileOptions } from '../profiles/ProfileOptions';
import { profileProblem } from '../profiles/profileProblem';
import { SecretInput } from '../profiles/SecretInput';
import { hasPostSql } from '../run/configured';
import {
  accessTestText,
  addImport,
  adoptLocalNames,
  matchingProfile,
  modalProblem,
  profileFromExport,
  profileToUse,
  proposedImportName,
  type ProfileChoice,
} from './importFile';

interface Props {
  preview: ImportFilePreview;
  data: AppData;
  save: Save;
  onDone: (id: string) => void;
  onClose: () => void;
}

const NOTHING_STORED = { secretAccessKey: '', sessionToken: '' };

export function ImportFileModal({ preview, data, save, onDone, onClose }: Props) {
  const ex = preview.file.import;
  const [localNames, setLocalNames] = useState<string[]>([]);
  const [detected, setDetected] = useState<string[]>([]);
  const [choice, setChoice] = useState<ProfileChoice>(() => (matchingProfile(data, ex.aws) ? 'existing' : 'new'));
  const [chosenId, setChosenId] = useState(
    () => matchingProfile(data, ex.aws)?.id ?? data.awsProfiles[0]?.id ?? '',
  );
  const [newProfile, setNewProfile] = useState<AwsProfile>(() => profileFromExport(ex.aws));
  const [importName, setImportName] = useState(() => proposedImportName(data, ex.name));
  const [clientPath, setClientPath] = useState(ex.mysql.mysqlPath);
  const [password, setPassword] = useState('');
  const [test, setTest] = useState<{ ok: boolean; text: string } | null>(null);
  const [testing, setTesting] = useState(false);
  const [addError, setAddError] = useState<string | null>(null);
  const clientsId = useId();
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    api.listLocalAwsProfiles().then(
      (names) => {
        if (!alive.current) return;
        setLocalNames(names);
        setNewProfile((p) => adoptLocalNames(p, names));
      },
      () => {},
    );
    api.detectMysql().then(
      (paths) => {
        if (!alive.current) return;
        setDetected(paths);
        if (!preview.mysqlPathExists && paths.length > 0) setClientPath(paths[0]);
      },
      () => {},
    );
    return () => {
      alive.current = false;
    };
  }, [preview]);

  const m = { importName, choice, chosenId, newProfile };
  const problem = modalProblem(data, m);
  const profile = profileToUse(data, m);
  const setField: SetField = (key, value) => setNewProfile((p) => ({ ...p, [key]: value }));
  const testDisabled = testing || !profile || (choice === 'new' && profileProblem(newProfile, false) !== '');

  const runTest = async () => {
    if (!profile) return;
    setTest(null);
    setTesting(true);
    try {
      const o = await api.findLatest(profile, ex.bucket, ex.prefix);
      if (alive.current) setTest({ ok: true, text: accessTestText(o) });
    } catch (e) {
      if (alive.current) setTest({ ok: false, text: errorToText(e) });
    } finally {
      if (alive.current) setTesting(false);
    }
  };

  const add = async () => {
    setAddError(null);
    const next = addImport(data, ex, m, clientPath, password);
    try {
      await save(next.data);
      onDone(next.id);
    } catch (e) {
      if (alive.current) setAddError(errorToText(e));
    }
  };

  const aws = ex.aws;
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="modal" role="dialog">
        <div className="modal-head">
          <h2>Import config from file</h2>
          <button className="icon-btn close-btn" title="Close" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="modal-body">
          <div className="card form">
            <label>
              Name
              <input value={importName} onChange={(e) => setImportName(e.target.value)} />
            </label>
            <div className="summary mono small">
              s3://{ex.bucket}/{ex.prefix}
              <span className="arrow">→</span>
              {ex.mysql.user}@{ex.mysql.host}:{ex.mysql.port}/{ex.database}
            </div>
            <div className="feature-pills">
              {ex.snapshot.enabled && <span className="pill">snapshot ×{ex.snapshot.keep}</span>}
              {ex.fastMode && <span className="pill">fast mode</span>}
              {ex.cacheDownloads && <span className="pill">cache</span>}
              {hasPostSql(ex) && <span className="pill">post SQL</span>}
            </div>
            {hasPostSql(ex) && (
              <details>
                <summary>Review post-import SQL before importing</summary>
                <pre className="sql-preview">{ex.postImportSql}</pre>
              </details>
            )}
          </div>

          <div className="card form">
            <div className="section-head">
              <h2>AWS credentials</h2>
            </div>
            <p className="hint">
              The file doesn't include credentials.
              {aws.name !== '' && (
                <>
                  {' '}
                  It was exported with <b>{aws.name}</b> (
                  {aws.mode === 'named' ? `~/.aws profile "${aws.profileName || 'default'}"` : 'access keys'}
                  {aws.region && `, ${aws.region}`}).
                </>
              )}
            </p>
            <div className="segmented">
              <button
                type="button"
                className={choice === 'existing' ? 'on' : ''}
                disabled={data.awsProfiles.length === 0}
                onClick={() => setChoice('existing')}
              >
                Use existing profile
              </button>
              <button type="button" className={choice === 'new' ? 'on' : ''} onClick={() => setChoice('new')}>
                Add new profile
              </button>
            </div>
            {choice === 'existing' ? (
              <label>
                AWS profile
                <select value={chosenId} onChange={(e) => setChosenId(e.target.value)}>
                  <ProfileOptions profiles={data.awsProfiles} />
                </select>
              </label>
            ) : (
              <ProfileFields p={newProfile} set={setField} localProfiles={localNames} saved={NOTHING_STORED} />
            )}
            <div>
              <button className="btn" disabled={testDisabled} onClick={() => void runTest()}>
                Test access to bucket
              </button>
            </div>
            {test && <div className={'banner ' + (test.ok ? 'ok' : 'error')}>{test.text}</div>}
          </div>

          <div className="card form">
            <div className="section-head">
              <h2>MySQL</h2>
            </div>
            <label>
              mysql client binary
              <input
                className="mono"
                spellCheck={false}
                list={clientsId}
                value={clientPath}
                onChange={(e) => setClientPath(e.target.value)}
              />
              <datalist id={clientsId}>
                {detected.map((p) => (
                  <option key={p} value={p} />
                ))}
              </datalist>
            </label>
            {!preview.mysqlPathExists && (
              <p className="hint warn-text">
                <TriangleAlert size={13} />
                <span>
                  <code>{ex.mysql.mysqlPath}</code> doesn't exist on this machine
                  {detected.length > 0 ? ' — using a detected client instead.' : '.'}
                </span>
              </p>
            )}
            <label>
              Password for {ex.mysql.user}@{ex.mysql.host}
              <SecretInput
                value={password}
                saved={false}
                placeholderNone="leave empty for no password"
                onChange={(v) => setPassword(v ?? '')}
              />
            </label>
          </div>
          {addError !== null && <div className="banner error">{addError}</div>}
        </div>
        <div className="modal-foot">
          <span className="grow muted small">{problem}</span>
          <button className="btn ghost" onClick={onClose}>
            Cancel
          </button>
          <button className="btn primary" disabled={problem !== ''} onClick={() => void add()}>
            Add import
          </button>
        </div>
      </div>
    </div>
  );
}
