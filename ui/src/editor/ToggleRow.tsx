import type { ReactNode } from 'react';

interface Props {
  checked: boolean;
  onChange: (checked: boolean) => void;
  title: string;
  desc: string;
  children?: ReactNode;
}

export function ToggleRow({ checked, onChange, title, desc, children }: Props) {
  return (
    <div className="toggle-row">
      <span className="switch">
        <input type="checkbox" aria-label={title} checked={checked} onChange={(e) => onChange(e.target.checked)} />
        <span className="track" />
      </span>
      <div className="grow">
        <div className="toggle-title">{title}</div>
        <p className="hint">{desc}</p>
        {children && <div className="toggle-extra">{children}</div>}
      </div>
    </div>
  );
}
