import type { AwsProfile } from '../lib/types';

/** One option per saved profile, its id as the value. */
export function ProfileOptions({ profiles }: { profiles: AwsProfile[] }) {
  return profiles.map((p) => (
    <option key={p.id} value={p.id}>
      {p.name}
    </option>
  ));
}
