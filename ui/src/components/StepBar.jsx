import { wizardSteps } from '../lib/flow.js';
import CheckIcon from './icons/CheckIcon.jsx';

// The four wizard steps in one row: done ones checked, the current one in the brand colour.
export default function StepBar({ step }) {
  const current = wizardSteps.findIndex((s) => s.key === step);
  return (
    <nav className="border-b border-line px-5 py-3">
      <ol className="flex items-center">
        {wizardSteps.map((s, index) => {
          const done = index < current;
          const now = index === current;
          const circle = done
            ? 'bg-emerald-500 text-white'
            : now
              ? 'bg-brand-600 text-white dark:bg-brand-300 dark:text-brand-900'
              : 'bg-faint text-muted';
          return (
            <li
              key={s.key}
              aria-current={now ? 'step' : undefined}
              className="flex min-w-0 flex-1 items-center gap-2"
            >
              <span
                className={`flex size-5 shrink-0 items-center justify-center rounded-full text-[11px] font-bold ${circle}`}
              >
                {done ? <CheckIcon className="size-3" /> : index + 1}
              </span>
              <span className={`truncate text-xs ${now ? 'font-semibold text-ink' : 'text-muted'}`}>
                {s.label}
              </span>
              {index < wizardSteps.length - 1 && <span aria-hidden="true" className="h-px min-w-2 flex-1 bg-line" />}
            </li>
          );
        })}
      </ol>
    </nav>
  );
}
