import { WORKSPACE_WEB_URL } from '../api';

export interface PageLocation {
  protocol: string;
  hostname: string;
  port: string;
  origin: string;
}

export function newNotePath(): string {
  return '/?new=1';
}

export function isWorkspaceHost(host: string): boolean {
  const name = host.trim().toLowerCase();
  return name === 'workspace.localhost' || name.startsWith('workspace.');
}

export function isLoopbackHost(host: string): boolean {
  return ['localhost', '127.0.0.1', '[::1]', '::1'].includes(host.trim().toLowerCase());
}

function portSuffix(location: PageLocation): string {
  return location.port ? `:${location.port}` : '';
}

function pageLocation(): PageLocation | undefined {
  return typeof window === 'undefined' ? undefined : window.location;
}

export function resolveWorkspaceWebUrl(setting: string, location: PageLocation | undefined): string {
  const configured = setting.trim().replace(/\/+$/, '');
  if (configured) return configured;
  if (!location) return '';
  if (isWorkspaceHost(location.hostname)) return location.origin;
  if (isLoopbackHost(location.hostname)) {
    return `${location.protocol}//workspace.localhost${portSuffix(location)}`;
  }
  return `https://workspace.${location.hostname.replace(/^www\./, '')}`;
}

export function productSite(location: PageLocation): string {
  const host = location.hostname.trim().toLowerCase();
  if (host === 'workspace.localhost') return `${location.protocol}//localhost${portSuffix(location)}`;
  if (isWorkspaceHost(host)) return `https://${location.hostname.trim().slice('workspace.'.length)}`;
  return location.origin;
}

export function resolveSiteUrl(path: string, location: PageLocation | undefined): string {
  const absolute = path.startsWith('/') ? path : `/${path}`;
  if (!location || !isWorkspaceHost(location.hostname)) return absolute;
  return `${productSite(location)}${absolute}`;
}

/** The web workspace's base, for links opened outside the program. */
export function workspaceWebUrl(): string {
  return resolveWorkspaceWebUrl(WORKSPACE_WEB_URL, pageLocation());
}

export function siteUrl(path: string): string {
  return resolveSiteUrl(path, pageLocation());
}

export function isWorkspacePage(): boolean {
  const location = pageLocation();
  return location !== undefined && isWorkspaceHost(location.hostname);
}
