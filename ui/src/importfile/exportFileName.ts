/** A file name made from an import's name: safe characters only, with the shared-file ending. */
export function exportFileName(name: string): string {
  const base = name.replace(/[^A-Za-z0-9_.-]+/g, '-').replace(/^-/, '').replace(/-$/, '');
  return (base || 'import') + '.tidewell.json';
}
