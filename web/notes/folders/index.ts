export { FolderAllowance, type FolderAllowanceProps } from './FolderAllowance';
export { FolderEditor, RemoveFolderDialog, FOLDER_NAME_MAX, type EditedFolder } from './FolderDialogs';
export { ManageFolders, type ManageFoldersProps } from './ManageFolders';
export {
  allowanceHeading,
  allowancePosition,
  allowanceText,
  currentFigure,
  figureFromBilling,
  figureFromLimitError,
  limitReached,
  type FolderFigure,
  type RememberedFigure,
} from './figure';
export { dragTargetIndex, edgeScroll, notOrdering, orderingReducer, type OrderingState } from './ordering';
