import { newId } from '../lib/ids';
import type { AwsProfile } from '../lib/types';

/** The first thing missing from a draft profile, or '' when it can be saved. */
export function profileProblem(p: AwsProfile, secretStored: boolean): string {
  if (p.name.trim() === '') return 'Give the profile a name';
  if (p.mode === 'keys') {
    if (p.accessKeyId.trim() === '') return 'Enter an access key ID';
    const s = p.secretAccessKey;
    if (s === null || s === undefined ? !secretStored : s.trim() === '') return 'Enter the secret access key';
  }
  return '';
}

export function shortKey(accessKeyId: string): string {
  if (accessKeyId === '') return '(none)';
  return accessKeyId.length > 8 ? `${accessKeyId.slice(0, 4)}…${accessKeyId.slice(-4)}` : accessKeyId;
}

export function newProfile(profileName = ''): AwsProfile {
  return {
    id: newId(),
    name: '',
    region: '',
    mode: 'named',
    profileName,
    accessKeyId: '',
    secretAccessKey: '',
    sessionToken: '',
  };
}

/** The keychain holds a value for a secret field when the loaded record leaves it absent. */
export const isStored = (v: unknown) => v === null || v === undefined;
