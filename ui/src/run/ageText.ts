export function ageText(createdSecs: number, nowMs: number): string {
  const t = nowMs / 1000 - createdSecs;
  if (t < 60) return 'just now';
  if (t < 3600) return `${Math.floor(t / 60)} min ago`;
  if (t < 86400) return `${Math.floor(t / 3600)} h ago`;
  return `${Math.floor(t / 86400)} d ago`;
}
