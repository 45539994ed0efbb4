import type { AppData } from '../lib/types';

export type View = { kind: 'empty' } | { kind: 'profiles' } | { kind: 'import'; id: string };

/** The screen shown once the data have arrived. */
export function firstView(data: AppData): View {
  if (data.awsProfiles.length === 0) return { kind: 'profiles' };
  if (data.importConfigs.length > 0) return { kind: 'import', id: data.importConfigs[0].id };
  return { kind: 'empty' };
}
