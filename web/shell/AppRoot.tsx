export function AppRoot() {
  return (
    <div role="status" className="flex min-h-screen items-center justify-center text-slate-600">
      Opening Quorvi…
    </div>
  );
}
