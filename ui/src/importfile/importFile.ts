import { newId } from '../lib/ids';
import type { AppData, AwsProfile, ExportedAws, ExportedImport, ImportConfig, ObjectInfo } from '../lib/types';
import { formatBytes } from '../lib/format';
import { profileProblem } from '../profiles/profileProblem';

export type ProfileChoice = 'existing' | 'new';

/** The first saved profile that the exported one stands for: same local profile, or same name. */
export function matchingProfile(data: AppData, aws: ExportedAws): AwsProfile | undefined {
  return data.awsProfiles.find(
    (p) =>
      (aws.mode === 'named' && p.mode === 'named' && aws.profileName !== '' && aws.profileName === p.profileName) ||
      (aws.name !== '' && aws.name === p.name),
  );
}

export function proposedImportName(data: AppData, name: string): string {
  return data.importConfigs.some((c) => c.name === name) ? `${name} (imported)` : name;
}

export function profileFromExport(aws: ExportedAws): AwsProfile {
  return {
    id: newId(),
    name: aws.name || 'Imported profile',
    region: aws.region,
    mode: aws.mode,
    profileName: aws.profileName,
    accessKeyId: '',
    secretAccessKey: '',
    sessionToken: '',
  };
}

/** A named profile whose local name this machine lacks takes the first local name, or none. */
export function adoptLocalNames(p: AwsProfile, names: string[]): AwsProfile {
  if (p.mode === 'named' && p.profileName !== '' && !names.includes(p.profileName)) {
    return { ...p, profileName: names[0] ?? '' };
  }
  return p;
}

export interface ModalChoice {
  importName: string;
  choice: ProfileChoice;
  chosenId: string;
  newProfile: AwsProfile;
}

export function profileToUse(data: AppData, m: ModalChoice): AwsProfile | undefined {
  return m.choice === 'existing' ? data.awsProfiles.find((p) => p.id === m.chosenId) : m.newProfile;
}

export function modalProblem(data: AppData, m: ModalChoice): string {
  if (m.importName.trim() === '') return 'Give the import a name';
  if (m.choice === 'existing') return profileToUse(data, m) ? '' : 'Pick an AWS profile';
  return profileProblem(m.newProfile, false);
}

/** The settings to save: every current record, the new profile (if any) and the new import at the end. */
export function addImport(
  data: AppData,
  exported: ExportedImport,
  m: ModalChoice,
  clientPath: string,
  password: string,
): { data: AppData; id: string } {
  const config: ImportConfig = {
    id: newId(),
    name: m.importName.trim(),
    awsProfileId: m.choice === 'existing' ? m.chosenId : m.newProfile.id,
    bucket: exported.bucket,
    prefix: exported.prefix,
    mysql: {
      mysqlPath: clientPath,
      host: exported.mysql.host,
      port: exported.mysql.port,
      user: exported.mysql.user,
      password,
    },
    database: exported.database,
    cacheDownloads: exported.cacheDownloads,
    fastMode: exported.fastMode,
    snapshot: { ...exported.snapshot },
    postImportSql: exported.postImportSql,
  };
  return {
    id: config.id,
    data: {
      awsProfiles: m.choice === 'new' ? [...data.awsProfiles, m.newProfile] : data.awsProfiles,
      importConfigs: [...data.importConfigs, config],
    },
  };
}

export function accessTestText(o: ObjectInfo | null): string {
  return o
    ? `Access OK. Latest dump: ${o.key} (${formatBytes(o.size)})`
    : 'Access OK, but no .zip/.gz/.sql files are under this path yet.';
}
