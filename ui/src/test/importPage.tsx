import type { ComponentProps } from 'react';
import type { ImportConfig } from '../lib/types';
import { ImportPage } from '../run/ImportPage';
import { profileP } from './fixtures';

type Extra = Partial<Omit<ComponentProps<typeof ImportPage>, 'config'>>;

/** The page of one import, saved beside the default profile unless the test passes other settings. */
export function importPage(config: ImportConfig, extra: Extra = {}) {
  return (
    <ImportPage
      data={{ awsProfiles: [profileP()], importConfigs: [config] }}
      save={async () => {}}
      run={undefined}
      last={undefined}
      filesVersion={0}
      onDeleted={() => {}}
      {...extra}
      config={config}
    />
  );
}
