import { useCallback, useEffect, useMemo, useState } from 'react';
import { api, subscribe } from '../lib/api';
import { errorToText } from '../lib/errors';
import { formatTimeOfDay } from '../lib/format';
import type { AppData, History, ImportFilePreview, ImportLogLine, ImportProgress } from '../lib/types';
import { ImportFileModal } from '../importfile/ImportFileModal';
import { openImportFile } from '../importfile/importFileDialog';
import { ProfilesPage } from '../profiles/ProfilesPage';
import { ImportPage } from '../run/ImportPage';
import { dragHandlers } from './drag';
import { EmptyState } from './EmptyState';
import { newImportConfig } from './newImport';
import { anyActive, applyLog, applyProgress, type Runs } from './runState';
import { Sidebar } from './Sidebar';
import { firstView, type View } from './view';

const EMPTY: AppData = { awsProfiles: [], importConfigs: [] };

export type Save = (data: AppData) => Promise<void>;

export function App() {
  const [data, setData] = useState<AppData>(EMPTY);
  const [history, setHistory] = useState<History>({});
  const [runs, setRuns] = useState<Runs>({});
  const [view, setView] = useState<View>({ kind: 'empty' });
  const [error, setError] = useState<string | null>(null);
  const [filesVersion, setFilesVersion] = useState(0);
  const [preview, setPreview] = useState<ImportFilePreview | null>(null);

  useEffect(() => {
    let alive = true;
    const reloadHistory = () =>
      api.loadHistory().then(
        (h) => alive && setHistory(h),
        () => {},
      );
    api.loadData().then(
      (d) => {
        if (!alive) return;
        setData(d);
        setView(firstView(d));
      },
      (e) => alive && setError(errorToText(e)),
    );
    void reloadHistory();
    const subs = [
      subscribe<ImportProgress>('import-progress', (e) => setRuns((r) => applyProgress(r, e.payload, Date.now()))),
      subscribe<ImportLogLine>('import-log', (e) =>
        setRuns((r) => applyLog(r, e.payload, formatTimeOfDay(Date.now()))),
      ),
      subscribe('history-changed', () => void reloadHistory()),
      subscribe('files-changed', () => setFilesVersion((v) => v + 1)),
    ];
    return () => {
      alive = false;
      for (const s of subs) s.then((un) => un(), () => {});
    };
  }, []);

  const save: Save = useCallback(async (next) => {
    await api.saveData(next);
    setData(await api.loadData());
  }, []);

  const newImport = async () => {
    const config = newImportConfig(data);
    try {
      await save({ ...data, importConfigs: [...data.importConfigs, config] });
      setView({ kind: 'import', id: config.id });
    } catch {
      // the list and the selection stay as they were
    }
  };

  const importFile = async () => {
    setError(null);
    try {
      const p = await openImportFile();
      if (p) setPreview(p);
    } catch (e) {
      setError(errorToText(e));
    }
  };

  const onDeleted = (id: string) => {
    api.purgeConfigFiles(id).catch(() => {});
    setView({ kind: 'empty' });
  };

  const busy = useMemo(() => anyActive(runs), [runs]);
  const shown = view.kind === 'import' ? data.importConfigs.find((c) => c.id === view.id) : undefined;

  return (
    <div className="app">
      <Sidebar
        data={data}
        history={history}
        runs={runs}
        view={view}
        busy={busy}
        onSelect={setView}
        onNewImport={newImport}
        onImportFile={importFile}
      />
      <div className="window-drag" {...dragHandlers} />
      <main className="main">
        {error && <div className="banner error frame-error">{error}</div>}
        {view.kind === 'profiles' ? (
          <ProfilesPage data={data} save={save} />
        ) : shown ? (
          <ImportPage
            key={shown.id}
            config={shown}
            data={data}
            save={save}
            run={runs[shown.id]}
            last={history[shown.id]}
            filesVersion={filesVersion}
            onDeleted={() => onDeleted(shown.id)}
          />
        ) : (
          <EmptyState
            hasProfiles={data.awsProfiles.length > 0}
            onNewImport={newImport}
            onProfiles={() => setView({ kind: 'profiles' })}
            onImportFile={importFile}
          />
        )}
      </main>
      {preview && (
        <ImportFileModal
          preview={preview}
          data={data}
          save={save}
          onClose={() => setPreview(null)}
          onDone={(id) => {
            setPreview(null);
            setView({ kind: 'import', id });
          }}
        />
      )}
    </div>
  );
}
