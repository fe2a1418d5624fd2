// A page of kit components for the browser tests (e2e/), built on its own and
// never part of the app's bundle. Each case is chosen with ?case=…; what the
// components report is kept in window.__kitLog. Its own layout uses inline
// styles, since the app's style sheet does not scan this folder.
import './harness.css';
import { Pencil, Trash2 } from 'lucide-react';
import { StrictMode, useState, type CSSProperties, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { ActionsMenu, Button, Modal, Select } from '../../kit';

declare global {
  interface Window {
    __kitLog: string[];
  }
}
window.__kitLog = [];
const log = (entry: string) => window.__kitLog.push(entry);

const OPTIONS = [
  { value: 'newest', label: 'Newest' },
  { value: 'oldest', label: 'Oldest' },
  { value: 'title', label: 'Title' },
  { value: 'length', label: 'Length' },
];

function LoggedSelect({ label, initial = 'oldest' }: { label: string; initial?: string }) {
  const [value, setValue] = useState(initial);
  return (
    <Select
      label={label}
      value={value}
      options={OPTIONS}
      onChange={(next) => {
        log(`${label}:${next}`);
        setValue(next);
      }}
    />
  );
}

function ModalCase() {
  const [open, setOpen] = useState(false);
  const [locked, setLocked] = useState(true);
  return (
    <div style={{ padding: 24 }}>
      <Button onClick={() => setOpen(true)}>Open dialog</Button>
      <Modal
        open={open}
        title="Locked dialog"
        closeLabel="Close locked dialog"
        closeDisabled={locked}
        onClose={() => {
          log('close');
          setOpen(false);
        }}
      >
        <div style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
          <label style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
            <input type="checkbox" checked={!locked} onChange={(event) => setLocked(!event.target.checked)} />
            Allow closing
          </label>
          <LoggedSelect label="Order" />
        </div>
      </Modal>
    </div>
  );
}

function SelectCase() {
  return (
    <div style={{ display: 'flex', minHeight: '100vh', flexDirection: 'column', justifyContent: 'space-between', padding: 24, boxSizing: 'border-box' }}>
      <div style={{ width: 192 }}>
        <LoggedSelect label="Top" />
      </div>
      <div style={{ width: 192 }}>
        <LoggedSelect label="Bottom" initial="missing" />
      </div>
    </div>
  );
}

function Menu({ label, style }: { label: string; style: CSSProperties }) {
  const [open, setOpen] = useState(false);
  return (
    <div style={style}>
      <ActionsMenu
        label={label}
        open={open}
        onToggle={() => setOpen((value) => !value)}
        onClose={() => {
          log(`${label}:close`);
          setOpen(false);
        }}
        actions={[
          { label: 'Rename', icon: Pencil, onSelect: () => log(`${label}:rename`) },
          { label: 'Move', onSelect: () => log(`${label}:move`) },
          { label: 'Pin', onSelect: () => log(`${label}:pin`) },
          { label: 'Delete', icon: Trash2, danger: true, onSelect: () => log(`${label}:delete`) },
        ]}
      />
    </div>
  );
}

function MenuCase() {
  return (
    <div style={{ position: 'relative', height: 1600 }}>
      <Menu label="Top actions" style={{ position: 'absolute', top: 16, right: 16 }} />
      <Menu label="Low actions" style={{ position: 'absolute', top: 'calc(100vh - 230px)', left: 16 }} />
      <p style={{ position: 'absolute', top: 1500 }}>Far below</p>
    </div>
  );
}

const CASES: Record<string, () => ReactNode> = { modal: ModalCase, select: SelectCase, menu: MenuCase };
const Case = CASES[new URLSearchParams(window.location.search).get('case') ?? ''] ?? (() => <p>Unknown case</p>);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Case />
  </StrictMode>,
);
