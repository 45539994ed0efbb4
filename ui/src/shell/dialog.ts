import { invoke } from './ipc';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

/** Open panel for one file; answers its path, or null when the user cancelled. */
export const openFile = (filters: DialogFilter[]) =>
  invoke<string | null>('plugin:dialog|open', { filters, multiple: false, directory: false });

/** Save panel with a suggested name; answers the chosen path, or null. */
export const saveFile = (defaultPath: string, filters: DialogFilter[]) =>
  invoke<string | null>('plugin:dialog|save', { filters, defaultPath });
