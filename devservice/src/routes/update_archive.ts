import type { ServerResponse } from 'node:http';
import { badRequest, notFound } from '../errors.ts';
import { isPlainObject, json, type Reply, type RouteRequest } from '../http.ts';
import { loggedRequests } from '../requestLog.ts';
import { route } from '../router.ts';
import { scenarioValue } from '../scenario.ts';
import type { RouteModule } from '../service.ts';
import { updateArchive, updateFeedDocument } from './updates.ts';

// The release archive of the update feed: GET /downloads/desktop/<file> answers the bytes set
// with POST /__test/update-archive, at the file name that the release document's platform
// entries point to (the last segment of their `url`, under /downloads/desktop/). Any other
// name, or no archive or document set: 404.
//
// Scenario switch (POST /__test/scenario), for the download's failure paths:
//   updateArchive: {"answer": "redirect"}  302 to /downloads/desktop/redirected/<file>, which
//                                          answers the archive: only a client that follows
//                                          redirects gets it
//                  {"answer": "tampered"}  the archive with one byte changed (same length), so
//                                          its signature no longer holds
// Status failures and slow answers come from the pipeline's "fail" and "delayMs" switches,
// keyed "GET /downloads/desktop/:file".
//
// GET /__test/update-hits: {"hits": {"<path>": n, …}}, the GET requests under
// /downloads/desktop/ (feed and archive) since the request log was last cleared.

export const DOWNLOADS_PREFIX = '/downloads/desktop/';
export const ARCHIVE_ROUTE = '/downloads/desktop/:file';
export const REDIRECTED_ARCHIVE_ROUTE = '/downloads/desktop/redirected/:file';

const ANSWERS = ['redirect', 'tampered'] as const;
type Answer = (typeof ANSWERS)[number];

function answerMode(req: RouteRequest): Answer | undefined {
  const shape = scenarioValue(req.state, 'updateArchive');
  if (shape === undefined) return undefined;
  const answer = isPlainObject(shape) ? shape.answer : undefined;
  if (!ANSWERS.includes(answer as Answer)) {
    throw badRequest('The scenario\'s updateArchive.answer must be "redirect" or "tampered".', {
      field: 'updateArchive',
    });
  }
  return answer as Answer;
}

// The archive names the current release document points to.
function namesInDocument(document: Record<string, unknown> | null): Set<string> {
  const names = new Set<string>();
  const platforms = document?.platforms;
  if (!isPlainObject(platforms)) return names;
  for (const entry of Object.values(platforms)) {
    if (!isPlainObject(entry) || typeof entry.url !== 'string') continue;
    let path: string;
    try {
      path = new URL(entry.url).pathname;
    } catch {
      continue;
    }
    if (!path.startsWith(DOWNLOADS_PREFIX)) continue;
    const name = path.slice(DOWNLOADS_PREFIX.length);
    if (name === '' || name.includes('/')) continue;
    try {
      names.add(decodeURIComponent(name));
    } catch {
      // Not a name any request could match.
    }
  }
  return names;
}

function archiveFor(req: RouteRequest): Buffer {
  const file = req.params.file!;
  const archive = updateArchive(req.state);
  if (archive === null || !namesInDocument(updateFeedDocument(req.state)).has(file)) {
    throw notFound(`No update archive named ${file}.`);
  }
  return archive;
}

function sendArchive(res: ServerResponse, bytes: Buffer): void {
  res.writeHead(200, {
    'content-type': 'application/octet-stream',
    'content-length': String(bytes.length),
    'cache-control': 'no-store',
  });
  res.end(bytes);
}

function download(req: RouteRequest, res: ServerResponse): Reply | void {
  const mode = answerMode(req);
  const archive = archiveFor(req);
  if (mode === 'redirect') {
    const location = `${DOWNLOADS_PREFIX}redirected/${encodeURIComponent(req.params.file!)}`;
    return json({ location }, 302, { location });
  }
  if (mode === 'tampered') {
    const changed = Buffer.from(archive);
    const middle = changed.length >> 1;
    if (changed.length > 0) changed[middle] = changed[middle]! ^ 0xff;
    sendArchive(res, changed);
    return;
  }
  sendArchive(res, archive);
}

function hits(req: RouteRequest): Reply {
  const counts: Record<string, number> = {};
  for (const entry of loggedRequests(req.state)) {
    if (entry.method !== 'GET' || !entry.path.startsWith(DOWNLOADS_PREFIX)) continue;
    counts[entry.path] = (counts[entry.path] ?? 0) + 1;
  }
  return json({ hits: counts });
}

export const updateArchiveRoutes: RouteModule = {
  routes: [
    route('GET', ARCHIVE_ROUTE, download),
    route('GET', REDIRECTED_ARCHIVE_ROUTE, (req, res) => sendArchive(res, archiveFor(req))),
    route('GET', '/__test/update-hits', hits),
  ],
};
