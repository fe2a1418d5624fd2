import { afterEach, describe, expect, it, vi } from 'vitest';
import { Status, fakeService } from '../../testing/session';
import { CreationError, createWithNotes } from '../create/creation';

const token = async () => 'tok';
const failure = (message: string) => new Status(500, { error: { code: 'INTERNAL_ERROR', message } });

afterEach(() => vi.unstubAllGlobals());

function steps(service: ReturnType<typeof fakeService>) {
  return service.requests.map((r) => `${r.method} ${r.path}${r.body && (r.body as { jobId?: string }).jobId ? ` ${(r.body as { jobId: string }).jobId}` : ''}`);
}

describe('creating a Workstream', () => {
  it('creates, attaches each Note in the chosen order without building, then asks for one build', async () => {
    const service = fakeService({
      'POST /memory/projects': { project: { id: 'ws 1' } },
      'POST /memory/projects/ws%201/notes': {},
      'POST /memory/projects/ws%201/runs': { run: { status: 'running', startedAt: 't', factCount: 0 } },
    });
    const result = await createWithNotes(token, { name: '  Launch ', focus: '  ', jobIds: ['j2', 'j1', 'j3'] });
    expect(steps(service)).toEqual([
      'POST /memory/projects',
      'POST /memory/projects/ws%201/notes j2',
      'POST /memory/projects/ws%201/notes j1',
      'POST /memory/projects/ws%201/notes j3',
      'POST /memory/projects/ws%201/runs',
    ]);
    expect(service.requests[0]!.body).toEqual({ name: 'Launch', description: null, focus: null });
    expect(service.requests.slice(1, 4).every((r) => (r.body as { startBuild: boolean }).startBuild === false)).toBe(true);
    expect(result).toEqual({ id: 'ws 1', run: { status: 'running', startedAt: 't', factCount: 0 }, buildStarted: true });
  });

  it('asks for no build when no Note was chosen', async () => {
    const service = fakeService({ 'POST /memory/projects': { project: { id: 'w' } } });
    await expect(createWithNotes(token, { name: 'Ideas', focus: 'Plans', jobIds: [] })).resolves.toEqual({ id: 'w', run: null, buildStarted: false });
    expect(steps(service)).toEqual(['POST /memory/projects']);
    expect(service.requests[0]!.body).toMatchObject({ focus: 'Plans' });
  });

  it('takes the Workstream back when the second Note fails, and reports that failure', async () => {
    let attach = 0;
    const service = fakeService({
      'POST /memory/projects': { project: { id: 'w' } },
      'POST /memory/projects/w/notes': () => (++attach === 2 ? failure('That Note is gone.') : {}),
      'DELETE /memory/projects/w': { deleted: true },
    });
    const error = await createWithNotes(token, { name: 'Launch', focus: '', jobIds: ['a', 'b', 'c'] }).catch((e) => e);
    expect(error).toBeInstanceOf(CreationError);
    expect([error.message, error.leftBehind]).toEqual(['That Note is gone.', null]);
    expect(steps(service)).toEqual(['POST /memory/projects', 'POST /memory/projects/w/notes a', 'POST /memory/projects/w/notes b', 'DELETE /memory/projects/w']);
  });

  it('tries the removal once more, and names the Workstream left behind when that fails too', async () => {
    let deletes = 0;
    const service = fakeService({
      'POST /memory/projects': { project: { id: 'w' } },
      'POST /memory/projects/w/notes': {},
      'POST /memory/projects/w/runs': failure('Builds are paused.'),
      'DELETE /memory/projects/w': () => (++deletes, failure('Try later.')),
    });
    const error = await createWithNotes(token, { name: 'Launch', focus: '', jobIds: ['a'] }).catch((e) => e);
    expect(deletes).toBe(2);
    expect([error.message, error.leftBehind]).toEqual(['Builds are paused.', 'Launch']);
    expect(service.of('DELETE', '/memory/projects/w')).toHaveLength(2);

    deletes = 0;
    let second = 0;
    fakeService({
      'POST /memory/projects': { project: { id: 'w' } },
      'POST /memory/projects/w/notes': failure('No.'),
      'DELETE /memory/projects/w': () => (++second === 1 ? failure('Blip.') : { deleted: true }),
    });
    const recovered = await createWithNotes(token, { name: 'Launch', focus: '', jobIds: ['a'] }).catch((e) => e);
    expect([second, recovered.leftBehind]).toEqual([2, null]);
  });
});
