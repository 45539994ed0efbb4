import { describe, expect, it } from 'vitest';
import { configC } from '../test/fixtures';
import { isChanged, keepFromText, portFromText } from './draft';
import { commitBucket, commitPrefix, crumbPrefix, parentPrefix, relativeName, segments } from './s3path';

describe('S3 browser paths', () => {
  it.each([
    ['', [], null],
    ['a/', ['a'], ''],
    ['a', ['a'], ''],
    ['a/b/', ['a', 'b'], 'a/'],
    ['a/b', ['a', 'b'], 'a/'],
    ['a//b/', ['a', 'b'], 'a/'],
  ])('prefix %j: segments %j, parent %j', (prefix, segs, parent) => {
    expect(segments(prefix)).toEqual(segs);
    expect(parentPrefix(prefix)).toBe(parent);
  });

  it('crumbs lead to the segments up to and including theirs', () => {
    expect([0, 1, 2].map((i) => crumbPrefix('x/y/z/', i))).toEqual(['x/', 'x/y/', 'x/y/z/']);
  });

  it('names listed entries after the prefix, also when the prefix has no slash', () => {
    expect(relativeName('backups/', 'backups')).toBe('/');
    expect(relativeName('backups.sql', 'backups')).toBe('.sql');
    expect(relativeName('a/b/c.sql', 'a/b/')).toBe('c.sql');
  });

  it.each([
    ['s3://my-bucket/backups/mysql/', { bucket: 'old', prefix: 'p/' }, { bucket: 'my-bucket', prefix: 'backups/mysql/' }],
    ['my-bucket', { bucket: 'my-bucket', prefix: 'backups/mysql/' }, { bucket: 'my-bucket', prefix: 'backups/mysql/' }],
    ['other', { bucket: 'my-bucket', prefix: 'backups/mysql/' }, { bucket: 'other', prefix: '' }],
    ['S3:///b/x', { bucket: 'b', prefix: 'y' }, { bucket: 'b', prefix: 'x' }],
    ['b/', { bucket: 'b', prefix: 'y' }, { bucket: 'b', prefix: '' }],
  ])('committing %j over %j', (text, old, result) => {
    expect(commitBucket(text, old)).toEqual(result);
  });

  it.each([
    ['  /backups ', 'backups'],
    ['//a/b/', 'a/b/'],
    ['', ''],
  ])('a committed path %j is stored as %j', (text, stored) => {
    expect(commitPrefix(text)).toBe(stored);
  });
});

describe('draft fields', () => {
  it.each([
    ['', 3306],
    ['0', 3306],
    ['abc', 3306],
    ['3307', 3307],
    ['70000', 70000],
    ['3306.5', 3306.5],
  ])('port text %j gives %d', (text, port) => {
    expect(portFromText(text)).toBe(port);
  });

  it.each([
    ['0', 1],
    ['', 1],
    ['-4', 1],
    ['x', 1],
    ['80', 80],
  ])('keep text %j gives %d', (text, keep) => {
    expect(keepFromText(text)).toBe(keep);
  });

  it('tells a removed or kept password from an absent one, but not key order', () => {
    const saved = configC();
    expect(isChanged({ ...saved }, saved)).toBe(false);
    const reordered = { ...saved, mysql: { user: 'root', port: 3306, host: '127.0.0.1', mysqlPath: '/usr/bin/mysql' } };
    expect(isChanged(reordered, saved)).toBe(false);
    expect(isChanged({ ...saved, mysql: { ...saved.mysql, password: null } }, saved)).toBe(true);
    expect(isChanged({ ...saved, mysql: { ...saved.mysql, password: '' } }, saved)).toBe(true);
  });
});
