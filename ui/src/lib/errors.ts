// Every failure the page shows goes through errorToText.

export function errorToText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e) ?? '';
  } catch {
    return '';
  }
}

export function isAccessDenied(e: unknown): boolean {
  return /accessdenied|not authorized/i.test(errorToText(e));
}
