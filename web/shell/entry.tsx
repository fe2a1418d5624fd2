import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { queryClient, setApiFetch } from '../api';
import {
  ownedRecordingAudioUrl,
  setOwnedRecordingAudioUrlBuilder,
  setSharedNoteAudioUrlBuilder,
  sharedNoteAudioUrl,
} from '../notes/audioUrls';
import { AppRoot } from './AppRoot';
import { isOverlayMode } from './mode';
import { nativeFetch } from './native';
import { OverlayRoot } from './OverlayRoot';

// Decides the page's mode once per load and renders it into the root element.
export function startPage(search: string, rootElement: HTMLElement): Root {
  const root = createRoot(rootElement);
  if (isOverlayMode(search)) {
    document.documentElement.classList.add('recorder-window');
    root.render(
      <StrictMode>
        <OverlayRoot />
      </StrictMode>,
    );
    return root;
  }

  const facility = nativeFetch();
  if (facility) setApiFetch(facility);
  setSharedNoteAudioUrlBuilder(sharedNoteAudioUrl);
  setOwnedRecordingAudioUrlBuilder(ownedRecordingAudioUrl);
  root.render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <BrowserRouter>
          <AppRoot />
        </BrowserRouter>
      </QueryClientProvider>
    </StrictMode>,
  );
  return root;
}
