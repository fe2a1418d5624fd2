export { ShareDialog, shareLink } from './ShareDialog';
