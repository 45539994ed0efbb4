import KeyRound from 'lucide-react/icons/key-round';
import Lock from 'lucide-react/icons/lock';
import { useEffect, useState } from 'react';
import type { Save } from '../frame/App';
import { api } from '../lib/api';
import type { AppData, AwsProfile } from '../lib/types';
import { ProfileForm } from './ProfileForm';
import { isStored, newProfile, shortKey } from './profileProblem';

interface Props {
  data: AppData;
  save: Save;
}

function ProfileLine({ p, uses }: { p: AwsProfile; uses: number }) {
  return (
    <div className="muted small">
      {p.mode === 'named' ? `~/.aws profile: ${p.profileName || 'default'}` : `Access key ${shortKey(p.accessKeyId)}`}
      {p.region && ` · ${p.region}`}
      {p.mode === 'keys' &&
        (isStored(p.secretAccessKey) ? (
          <span className="keychain-tag">
            <Lock size={10} /> Keychain
          </span>
        ) : (
          <span className="keychain-tag warn">secret missing</span>
        ))}
      {uses > 0 && ` · used by ${uses} import${uses > 1 ? 's' : ''}`}
    </div>
  );
}

export function ProfilesPage({ data, save }: Props) {
  const [localProfiles, setLocalProfiles] = useState<string[]>([]);
  const [open, setOpen] = useState<AwsProfile | null>(null);

  useEffect(() => {
    let alive = true;
    api.listLocalAwsProfiles().then(
      (names) => alive && setLocalProfiles(names),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  const uses = (id: string) => data.importConfigs.filter((c) => c.awsProfileId === id).length;

  const saveProfile = async (draft: AwsProfile) => {
    const exists = data.awsProfiles.some((p) => p.id === draft.id);
    const awsProfiles = exists
      ? data.awsProfiles.map((p) => (p.id === draft.id ? draft : p))
      : [...data.awsProfiles, draft];
    await save({ ...data, awsProfiles });
    setOpen(null);
  };

  const remove = (id: string) => {
    if (uses(id) > 0) return;
    save({ ...data, awsProfiles: data.awsProfiles.filter((p) => p.id !== id) }).catch(() => {});
  };

  return (
    <div className="page">
      <div className="page-header">
        <div>
          <h1>AWS profiles</h1>
          <p className="muted">Credentials used to browse S3 and download dumps.</p>
        </div>
        <button className="btn primary" onClick={() => setOpen(newProfile(localProfiles[0] ?? ''))}>
          Add profile
        </button>
      </div>
      {open && (
        <ProfileForm
          key={open.id}
          initial={open}
          localProfiles={localProfiles}
          onSave={saveProfile}
          onCancel={() => setOpen(null)}
        />
      )}
      {data.awsProfiles.length === 0 && !open && (
        <div className="card empty-card">
          No profiles yet. Add one that uses a profile from <code>~/.aws</code> or a static access key.
        </div>
      )}
      <div className="list">
        {data.awsProfiles.map((p) => {
          const n = uses(p.id);
          return (
            <div className="card row" key={p.id}>
              <span className="row-icon">
                <KeyRound size={16} />
              </span>
              <div className="grow">
                <div>{p.name || '(unnamed)'}</div>
                <ProfileLine p={p} uses={n} />
              </div>
              <button className="btn small-btn" onClick={() => setOpen(p)}>
                Edit
              </button>
              <button
                className="btn danger-ghost small-btn"
                disabled={n > 0}
                title={n > 0 ? 'In use by an import config' : 'Delete'}
                onClick={() => remove(p.id)}
              >
                Delete
              </button>
            </div>
          );
        })}
      </div>
    </div>
  );
}
