import type { RouteModule } from '../service.ts';
import { assistant } from './assistant.ts';
import { audio } from './audio.ts';
import { auth } from './auth.ts';
import { billing } from './billing.ts';
import { health } from './health.ts';
import { jobs } from './jobs.ts';
import { recording } from './recording.ts';
import { recordingContext } from './recordingContext.ts';
import { results } from './results.ts';
import { sharedNotes } from './sharedNotes.ts';
import { sources } from './sources.ts';
import { tasks } from './tasks.ts';
import { library } from './library.ts';
import { notePage } from './notePage.ts';
import { sharing } from './sharing.ts';
import { testControls } from './test.ts';
import { updateArchiveRoutes } from './update_archive.ts';
import { updates } from './updates.ts';
import { uploads } from './uploads.ts';
import { workstreams } from './workstreams.ts';
import { withWorkstreamChat } from './workstreamChat.ts';
import { workstreamSources } from './workstreamSources.ts';
import { workstreamGraph } from './workstreamGraph.ts';
import { workspace } from './workspace.ts';

// Every area of the service, one module each. A new area adds its file here.
export const modules: readonly RouteModule[] = [health, testControls, billing, auth, uploads, audio, jobs, library, sharing, results, tasks, notePage, recording, recordingContext, sources, sharedNotes, withWorkstreamChat(assistant), workstreams, workstreamSources, workstreamGraph, updates, updateArchiveRoutes, workspace];
