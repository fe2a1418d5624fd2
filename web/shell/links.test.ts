import { describe, expect, it } from 'vitest';
import { isWorkspaceHost, resolveSiteUrl, resolveWorkspaceWebUrl, type PageLocation } from './links';

function at(url: string): PageLocation {
  const { protocol, hostname, port, origin } = new URL(url);
  return { protocol, hostname, port, origin };
}

describe('workspace links', () => {
  it.each([
    ['workspace.localhost', true],
    [' Workspace.Quorvi.test ', true],
    ['workspace.', true],
    ['myworkspace.quorvi.test', false],
    ['localhost', false],
  ])('%j is a workspace host: %s', (host, expected) => {
    expect(isWorkspaceHost(host)).toBe(expected);
  });

  it.each<[string, PageLocation | undefined, string]>([
    [' https://workspace.quorvi.test/ ', at('quorvi-app://localhost/index.html'), 'https://workspace.quorvi.test'],
    ['', at('https://workspace.quorvi.test/notes'), 'https://workspace.quorvi.test'],
    ['', at('http://127.0.0.1:1420/index.html'), 'http://workspace.localhost:1420'],
    ['', at('http://localhost/'), 'http://workspace.localhost'],
    ['', at('https://www.quorvi.test/'), 'https://workspace.quorvi.test'],
    ['', undefined, ''],
  ])('WORKSPACE_WEB_URL %j at %j gives %j', (setting, location, expected) => {
    expect(resolveWorkspaceWebUrl(setting, location)).toBe(expected);
  });

  it.each<[string, PageLocation | undefined, string]>([
    ['pricing', at('quorvi-app://localhost/index.html'), '/pricing'],
    ['/privacy', at('http://workspace.localhost:5173/notes'), 'http://localhost:5173/privacy'],
    ['terms', at('https://workspace.quorvi.test/'), 'https://quorvi.test/terms'],
    ['/x', undefined, '/x'],
  ])('siteUrl(%j) at %j is %j', (path, location, expected) => {
    expect(resolveSiteUrl(path, location)).toBe(expected);
  });
});
