import { json } from '../http.ts';
import { route } from '../router.ts';
import type { RouteModule } from '../service.ts';

export const health: RouteModule = {
  routes: [route('GET', '/health', () => json({ ok: true }))],
};
