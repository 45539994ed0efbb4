import { useState } from 'react';
import { api } from '../lib/api';
import { errorToText } from '../lib/errors';
import type { AwsProfile } from '../lib/types';
import { ProfileFields, type SetField } from './ProfileFields';
import { isStored, profileProblem } from './profileProblem';
import { verifyText } from './verifyText';

interface Props {
  initial: AwsProfile;
  localProfiles: string[];
  onSave: (draft: AwsProfile) => Promise<void>;
  onCancel: () => void;
}

export function ProfileForm({ initial, localProfiles, onSave, onCancel }: Props) {
  const [draft, setDraft] = useState(initial);
  const [test, setTest] = useState<{ ok: boolean; text: string } | null>(null);
  const [testing, setTesting] = useState(false);
  const set: SetField = (key, value) => setDraft((d) => ({ ...d, [key]: value }));
  const problem = profileProblem(draft, isStored(initial.secretAccessKey));

  const runTest = async () => {
    setTest(null);
    setTesting(true);
    try {
      setTest({ ok: true, text: verifyText(await api.verifyAwsProfile(draft)) });
    } catch (e) {
      setTest({ ok: false, text: errorToText(e) });
    } finally {
      setTesting(false);
    }
  };

  return (
    <div className="card profile-form">
      <ProfileFields p={draft} set={set} localProfiles={localProfiles} saved={initial} />
      {test && <div className={'banner ' + (test.ok ? 'ok' : 'error')}>{test.text}</div>}
      <div className="actions">
        <button className="btn" disabled={testing} onClick={() => void runTest()}>
          {testing ? 'Testing…' : 'Test connection'}
        </button>
        <span className="grow" />
        <button className="btn ghost" onClick={onCancel}>
          Cancel
        </button>
        <button className="btn primary" disabled={problem !== ''} onClick={() => void onSave(draft).catch(() => {})}>
          Save profile
        </button>
      </div>
    </div>
  );
}
