import { useEffect, useRef, useState } from 'react';
import CheckIcon from '../components/icons/CheckIcon.jsx';
import Spinner from '../components/Spinner.jsx';

const lineMs = 750;
const settleMs = 500;

// A check list that plays while the real work runs: one line every 750 ms, then a short pause
// and `onDone`, once. The caller waits for its own answer after that.
export default function CheckProgress({ title, checks, onDone }) {
  const [index, setIndex] = useState(0);
  const done = useRef(onDone);
  done.current = onDone;

  useEffect(() => {
    if (index < checks.length) {
      const timer = setTimeout(() => setIndex((i) => i + 1), lineMs);
      return () => clearTimeout(timer);
    }
    const timer = setTimeout(() => done.current?.(), settleMs);
    return () => clearTimeout(timer);
  }, [index, checks.length]);

  return (
    <div>
      <div className="flex flex-col items-center text-center">
        <Spinner className="size-12" />
        <h2 className="mt-4 text-[17px] font-semibold">{title}</h2>
        <p className="mt-1 text-[13px] text-muted">Solo revisamos; no cambiamos nada.</p>
      </div>
      <ul className="mt-6 space-y-2.5">
        {checks.map((text, i) => (
          <li
            key={i}
            aria-current={i === index ? 'step' : undefined}
            className={`flex items-center gap-3 text-[13px] ${i > index ? 'opacity-40' : ''}`}
          >
            <Marker state={i < index ? 'done' : i === index ? 'now' : 'later'} />
            <span>{text}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

function Marker({ state }) {
  if (state === 'done') {
    return (
      <span className="flex size-5 shrink-0 items-center justify-center rounded-full bg-emerald-500 text-white">
        <CheckIcon className="size-3" />
      </span>
    );
  }
  if (state === 'now') {
    return (
      <span
        aria-hidden="true"
        className="inline-block size-5 shrink-0 animate-spin rounded-full border-2 border-brand-200 border-t-brand-600"
      />
    );
  }
  return <span aria-hidden="true" className="size-5 shrink-0 rounded-full bg-faint" />;
}
