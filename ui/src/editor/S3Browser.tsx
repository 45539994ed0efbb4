import CornerLeftUp from 'lucide-react/icons/corner-left-up';
import File from 'lucide-react/icons/file';
import FileArchive from 'lucide-react/icons/file-archive';
import Folder from 'lucide-react/icons/folder';
import { useEffect, useRef, useState } from 'react';
import { api } from '../lib/api';
import { errorToText, isAccessDenied } from '../lib/errors';
import { formatBytes, formatDateTime } from '../lib/format';
import { isDumpKey } from '../lib/s3url';
import type { AwsProfile, FolderListing } from '../lib/types';
import { crumbPrefix, parentPrefix, relativeName, segments } from './s3path';

interface Props {
  profile: AwsProfile;
  bucket: string;
  prefix: string;
  onPrefix: (prefix: string) => void;
}

export function S3Browser({ profile, bucket, prefix, onPrefix }: Props) {
  const [listing, setListing] = useState<FolderListing | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [loading, setLoading] = useState(false);
  const profileRef = useRef(profile);
  profileRef.current = profile;

  useEffect(() => {
    let current = true;
    setLoading(true);
    setError(null);
    api.listS3Folder(profileRef.current, bucket, prefix).then(
      (l) => {
        if (!current) return;
        setListing(l);
        setLoading(false);
      },
      (e) => {
        if (!current) return;
        setError(e ?? 'Unknown error');
        setListing(null);
        setLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [profile.id, bucket, prefix]);

  const segs = segments(prefix);
  const parent = parentPrefix(prefix);
  const latestIndex = listing?.files.findIndex((f) => isDumpKey(f.key)) ?? -1;

  return (
    <div className="s3-browser">
      <div className="crumbs">
        <button type="button" onClick={() => onPrefix('')}>
          {bucket}
        </button>
        {segs.map((s, i) => (
          <span key={i}>
            <span className="sep">/</span>
            <button type="button" onClick={() => onPrefix(crumbPrefix(prefix, i))}>
              {s}
            </button>
          </span>
        ))}
        <span className="sep">/</span>
        {loading && <span className="muted"> loading…</span>}
      </div>
      <div className="s3-list">
        {error !== null && (
          <div className="s3-row error-text">
            {isAccessDenied(error)
              ? "This key isn't allowed to browse here. Type the exact path above — imports only need access to that path."
              : errorToText(error)}
          </div>
        )}
        {parent !== null && (
          <div className="s3-row folder" onClick={() => onPrefix(parent)}>
            <span className="ico folder-ico">
              <CornerLeftUp size={14} />
            </span>
            <span className="name"> ..</span>
          </div>
        )}
        {listing?.folders.map((f, i) => (
          <div key={'d' + i} className="s3-row folder" onClick={() => onPrefix(f)}>
            <span className="ico folder-ico">
              <Folder size={14} />
            </span>
            <span className="name">{relativeName(f, prefix)}</span>
          </div>
        ))}
        {listing?.files.map((f, i) => {
          const dump = isDumpKey(f.key);
          const latest = i === latestIndex;
          return (
            <div key={'f' + i} className={'s3-row' + (dump ? '' : ' dim') + (latest ? ' latest' : '')}>
              <span className="ico">{dump ? <FileArchive size={14} /> : <File size={14} />}</span>
              <span className="name">
                {relativeName(f.key, prefix)}
                {latest && <span className="badge">latest here</span>}
              </span>
              <span className="muted">{formatBytes(f.size)}</span>
              <span className="muted">{formatDateTime(f.lastModified)}</span>
            </div>
          );
        })}
        {listing && listing.folders.length === 0 && listing.files.length === 0 && (
          <div className="s3-row muted">Empty</div>
        )}
      </div>
    </div>
  );
}
