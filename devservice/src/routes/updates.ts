import { createHash } from 'node:crypto';
import type { ServerResponse } from 'node:http';
import { badRequest } from '../errors.ts';
import { isPlainObject, json, type Reply, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import { scenarioValue } from '../scenario.ts';
import type { RouteModule } from '../service.ts';
import { defineStore, type ServiceState } from '../state.ts';

// The desktop update feed: GET /downloads/desktop/latest.json, the release document the
// program's updater reads. No document set: 204 (no update). No bearer token is asked for.
//
// Test controls:
//   POST /__test/update-feed      a JSON object: the release document answered from now on
//                                 (200); JSON null: back to 204
//   POST /__test/update-archive   the raw body is kept as the release archive (any bytes, up to
//                                 the raw body limit); answers {size, sha256}
// Scenario switch (POST /__test/scenario), for the updater's failure paths:
//   updateFeed: {"answer": "redirect"}  302 to /downloads/desktop/redirected/latest.json, which
//                                       answers as the feed would: a client that follows
//                                       redirects sees the update, one that does not sees none
//               {"answer": "invalid"}   200 with a body that is not a release document
// Status failures and slow answers come from the pipeline's own "fail" and "delayMs" switches,
// keyed "GET /downloads/desktop/latest.json".

export const FEED_PATH = '/downloads/desktop/latest.json';
export const REDIRECTED_FEED_PATH = '/downloads/desktop/redirected/latest.json';

const feedStore = defineStore('updates.feed', () => ({
  document: null as Record<string, unknown> | null,
  archive: null as Buffer | null,
}));

/** The release document the feed answers, or null for none. */
export function updateFeedDocument(state: ServiceState): Record<string, unknown> | null {
  return state.get(feedStore).document;
}

/** The archive set by the test control, or null. */
export function updateArchive(state: ServiceState): Buffer | null {
  return state.get(feedStore).archive;
}

// "No update" is a 204 without any body, written here since every Reply carries JSON.
function feedAnswer(state: ServiceState, res: ServerResponse): Reply | void {
  const document = updateFeedDocument(state);
  if (document !== null) return json(document);
  res.writeHead(204, { 'cache-control': 'no-store' });
  res.end();
}

function feed(req: RouteRequest, res: ServerResponse): Reply | void {
  const shape = scenarioValue(req.state, 'updateFeed');
  const answer = isPlainObject(shape) ? shape.answer : undefined;
  if (answer === 'redirect') return json({ location: REDIRECTED_FEED_PATH }, 302, { location: REDIRECTED_FEED_PATH });
  // A string is JSON, but not the object a release document is.
  if (answer === 'invalid') return json('not a release document');
  return feedAnswer(req.state, res);
}

async function setFeed(req: RouteRequest) {
  const body = await req.json();
  if (body !== null && !isPlainObject(body)) {
    throw badRequest('The release document must be a JSON object, or null for no update.');
  }
  req.state.get(feedStore).document = body;
  return json({ document: body });
}

async function setArchive(req: RouteRequest) {
  const bytes = Buffer.from(await req.body());
  req.state.get(feedStore).archive = bytes;
  return json({ size: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') });
}

export const updates: RouteModule = {
  routes: [
    route('GET', FEED_PATH, feed),
    route('GET', REDIRECTED_FEED_PATH, (req, res) => feedAnswer(req.state, res)),
    route('POST', '/__test/update-feed', setFeed),
    route('POST', '/__test/update-archive', setArchive),
  ],
};
