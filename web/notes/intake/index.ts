export { HomePage } from './HomePage';
export { NoteIntake } from './NoteIntake';
export { megabytes, sizeLabel } from './limits';
