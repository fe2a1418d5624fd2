import { invoke } from '../shell/native';

export type AccountLink = 'profile' | 'billing' | 'pricing' | 'microphone' | 'system-audio';

/** Opens a workspace page (or a settings pane) outside the program. */
export function openAccountLink(destination: AccountLink): Promise<void> {
  return invoke<void>('open_account_link', { destination });
}
