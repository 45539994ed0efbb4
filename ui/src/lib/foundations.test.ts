import { describe, expect, it } from 'vitest';
import { errorToText, isAccessDenied } from './errors';
import { newId } from './ids';
import { isDumpKey, parseS3Url } from './s3url';

describe('parseS3Url', () => {
  it.each([
    ['  s3://my-bucket/backups/mysql/  ', 'my-bucket', 'backups/mysql/'],
    ['S3://my-bucket', 'my-bucket', null],
    ['//my-bucket/x', 'my-bucket', 'x'],
    ['s3:///my-bucket/x', 'my-bucket', 'x'],
    ['my-bucket/', 'my-bucket', ''],
    ['my-bucket/a/b.sql', 'my-bucket', 'a/b.sql'],
    ['', '', null],
  ])('%j gives bucket %j and prefix %j', (text, bucket, prefix) => {
    expect(parseS3Url(text)).toEqual({ bucket, prefix });
  });
});

describe('errors', () => {
  it('turns any failure value into its text', () => {
    expect(errorToText('Import cancelled')).toBe('Import cancelled');
    expect(errorToText(new Error('boom'))).toBe('boom');
    expect(errorToText(null)).toBe('null');
    expect(errorToText({ code: 1 })).toBe('{"code":1}');
    expect(errorToText(undefined)).toBe('');
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(errorToText(cyclic)).toBe('');
  });

  it.each([
    ['AccessDenied: Access Denied', true],
    ['User arn:aws:iam::1:user/x is NOT AUTHORIZED to perform s3:ListBucket', true],
    ['accessdenied', true],
    ['Access denied', false],
    ['NoSuchBucket: The specified bucket does not exist', false],
  ])('access denied for %j: %s', (text, expected) => {
    expect(isAccessDenied(text)).toBe(expected);
    expect(isAccessDenied(new Error(text))).toBe(expected);
  });
});

describe('record ids and dump keys', () => {
  it('makes distinct version 4 UUIDs', () => {
    const ids = new Set(Array.from({ length: 200 }, newId));
    expect(ids.size).toBe(200);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it.each([
    ['a/dump.SQL', true],
    ['x.tar.gz', true],
    ['b.Zip', true],
    ['notes.txt', false],
    ['sql', false],
    ['a.sql/', false],
  ])('%j is a dump key: %s', (key, expected) => {
    expect(isDumpKey(key)).toBe(expected);
  });
});
