import Lock from 'lucide-react/icons/lock';
import type { Secret } from '../lib/types';

interface Props {
  value: Secret;
  /** The keychain holds a value for this field. */
  saved: boolean;
  onChange: (value: string | null) => void;
  allowRemove?: boolean;
  placeholderNone?: string;
}

// null keeps what the keychain holds, '' removes it (or means none), any other text replaces it.
export function SecretInput({ value, saved, onChange, allowRemove = false, placeholderNone = '' }: Props) {
  const absent = value === null || value === undefined;
  const placeholder =
    saved && absent
      ? '•••••••• saved in Keychain — type to replace'
      : saved && value === ''
        ? 'will be removed on save'
        : placeholderNone;
  const showRemove = saved && absent && allowRemove;
  const showUndo = saved && value === '';
  return (
    <div className={'secret-input' + (showRemove || showUndo ? ' with-btn' : '')}>
      <input
        type="password"
        autoComplete="off"
        value={value ?? ''}
        placeholder={placeholder}
        onChange={(e) => {
          const t = e.target.value;
          onChange(t === '' ? (saved ? null : '') : t);
        }}
      />
      {saved && absent && (
        <span className="lock" title="Stored in the system keychain">
          <Lock size={13} />
        </span>
      )}
      {showRemove && (
        <button type="button" className="btn ghost small-btn" onClick={() => onChange('')}>
          Remove
        </button>
      )}
      {showUndo && (
        <button type="button" className="btn ghost small-btn" onClick={() => onChange(null)}>
          Undo
        </button>
      )}
    </div>
  );
}
