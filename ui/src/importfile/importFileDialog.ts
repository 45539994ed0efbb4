import { api } from '../lib/api';
import type { ImportFilePreview } from '../lib/types';
import { openFile, saveFile, type DialogFilter } from '../shell/dialog';

export const IMPORT_FILE_FILTERS: DialogFilter[] = [{ name: 'Tidewell import', extensions: ['json'] }];

/**
 * Asks for a file and reads it. Null when the user picked nothing or the panel itself failed;
 * a failure of reading the file is thrown for the caller to show.
 */
export async function openImportFile(): Promise<ImportFilePreview | null> {
  let path: string | null;
  try {
    path = await openFile(IMPORT_FILE_FILTERS);
  } catch {
    return null;
  }
  if (!path) return null;
  return api.readImportFile(path);
}

/** Asks where to save a shareable copy; null when the user cancelled or the panel failed. */
export async function askExportPath(suggested: string): Promise<string | null> {
  try {
    return await saveFile(suggested, IMPORT_FILE_FILTERS);
  } catch {
    return null;
  }
}
