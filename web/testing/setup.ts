import { configure } from '@testing-library/dom';

// The suites run in parallel on machines that may be busy; give waits room without slowing a pass.
configure({ asyncUtilTimeout: 5_000 });

// jsdom has no layout, so it leaves out scrolling; screens scroll matches and new messages into view.
if (typeof Element !== 'undefined' && typeof Element.prototype.scrollIntoView !== 'function') {
  Element.prototype.scrollIntoView = () => {};
}
