import Share from 'lucide-react/icons/share';
import { api } from '../lib/api';
import { errorToText } from '../lib/errors';
import type { ImportConfig } from '../lib/types';
import { exportFileName } from './exportFileName';
import { askExportPath } from './importFileDialog';

export interface Notice {
  ok: boolean;
  text: string;
}

interface Props {
  config: ImportConfig;
  onNotice: (notice: Notice | null) => void;
}

export function ExportButton({ config, onNotice }: Props) {
  const run = async () => {
    onNotice(null);
    const path = await askExportPath(exportFileName(config.name));
    if (!path) return;
    try {
      await api.exportConfig(config.id, path);
      onNotice({ ok: true, text: `Exported to ${path} (no credentials included)` });
    } catch (e) {
      onNotice({ ok: false, text: errorToText(e) });
    }
  };
  return (
    <button className="btn" title="Save a shareable copy without credentials" onClick={() => void run()}>
      <Share size={14} /> Export
    </button>
  );
}
