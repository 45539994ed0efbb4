import { useId } from 'react';
import type { AwsProfile } from '../lib/types';
import { isStored } from './profileProblem';
import { SecretInput } from './SecretInput';

export type SetField = <K extends keyof AwsProfile>(key: K, value: AwsProfile[K]) => void;

interface Props {
  p: AwsProfile;
  set: SetField;
  localProfiles: string[];
  /** The record whose secret fields tell what the keychain holds. */
  saved: Pick<AwsProfile, 'secretAccessKey' | 'sessionToken'>;
}

export function ProfileFields({ p, set, localProfiles, saved }: Props) {
  const listId = useId();
  return (
    <div className="form">
      <div className="grid2">
        <label>
          Display name
          <input autoFocus value={p.name} placeholder="e.g. Production" onChange={(e) => set('name', e.target.value)} />
        </label>
        <label>
          <span>
            Region <span className="muted">(optional)</span>
          </span>
          <input
            value={p.region}
            placeholder="from profile, else us-east-1"
            onChange={(e) => set('region', e.target.value)}
          />
        </label>
      </div>
      <div className="segmented">
        <button type="button" className={p.mode === 'named' ? 'on' : ''} onClick={() => set('mode', 'named')}>
          Use ~/.aws profile
        </button>
        <button type="button" className={p.mode === 'keys' ? 'on' : ''} onClick={() => set('mode', 'keys')}>
          Access keys
        </button>
      </div>
      {p.mode === 'named' ? (
        <label>
          Profile name
          <input
            list={listId}
            value={p.profileName}
            placeholder="default"
            onChange={(e) => set('profileName', e.target.value)}
          />
          <datalist id={listId}>
            {localProfiles.map((n) => (
              <option key={n} value={n} />
            ))}
          </datalist>
          <p className="hint">
            {localProfiles.length > 0 ? 'Found in ~/.aws: ' + localProfiles.join(', ') : 'No profiles found in ~/.aws'}
          </p>
        </label>
      ) : (
        <div className="grid2">
          <label>
            Access key ID
            <input
              className="mono"
              spellCheck={false}
              value={p.accessKeyId}
              onChange={(e) => set('accessKeyId', e.target.value)}
            />
          </label>
          <label>
            Secret access key
            <SecretInput
              value={p.secretAccessKey}
              saved={isStored(saved.secretAccessKey)}
              onChange={(v) => set('secretAccessKey', v)}
            />
          </label>
          <label className="span2">
            <span>
              Session token <span className="muted">(optional)</span>
            </span>
            <SecretInput
              value={p.sessionToken}
              saved={isStored(saved.sessionToken)}
              allowRemove
              onChange={(v) => set('sessionToken', v)}
            />
          </label>
        </div>
      )}
    </div>
  );
}
