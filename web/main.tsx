import './index.css';
import { startPage } from './shell/entry';

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('The page has no element with id "root".');
startPage(window.location.search, rootElement);
