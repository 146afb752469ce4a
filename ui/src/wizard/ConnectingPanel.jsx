import { useEffect, useRef } from 'react';
import Spinner from '../components/Spinner.jsx';

const pauseMs = 1800;

// A short pause with a spinner before a success panel; it sends nothing.
export default function ConnectingPanel({ text, onDone }) {
  const done = useRef(onDone);
  done.current = onDone;
  useEffect(() => {
    const timer = setTimeout(() => done.current?.(), pauseMs);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div className="flex flex-col items-center py-8 text-center">
      <Spinner className="size-12" />
      <p className="mt-4 text-[15px] font-semibold">{text}</p>
      <p className="mt-1 text-[13px] text-muted">Esto tarda unos segundos.</p>
    </div>
  );
}
