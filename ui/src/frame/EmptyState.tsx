import FileDown from 'lucide-react/icons/file-down';
import KeyRound from 'lucide-react/icons/key-round';
import Plus from 'lucide-react/icons/plus';
import { logoUrl } from './logo';

interface Props {
  hasProfiles: boolean;
  onNewImport: () => void;
  onProfiles: () => void;
  onImportFile: () => void;
}

export function EmptyState({ hasProfiles, onNewImport, onProfiles, onImportFile }: Props) {
  return (
    <div className="empty-state">
      <img className="empty-logo" src={logoUrl} alt="" />
      <h1>Fresh data, one click away</h1>
      <p>Pull the newest dump from S3 into your local MySQL.</p>
      <div className="actions center">
        {hasProfiles ? (
          <button className="btn primary" onClick={onNewImport}>
            <Plus size={15} /> New import
          </button>
        ) : (
          <button className="btn primary" onClick={onProfiles}>
            <KeyRound size={15} /> Add an AWS profile
          </button>
        )}
        <button className="btn" onClick={onImportFile}>
          <FileDown size={15} /> Import config file
        </button>
      </div>
    </div>
  );
}
