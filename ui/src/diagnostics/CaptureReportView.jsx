import { attemptLine, captureSummary } from '../lib/reportTexts.js';

// One capture of the POS window: which method worked, where the window was, each attempt.
export default function CaptureReportView({ report }) {
  const attempts = Array.isArray(report.attempts) ? report.attempts : [];
  return (
    <section className="text-xs">
      <h3 className="font-semibold">Captura de la ventana</h3>
      <p className="text-muted">{captureSummary(report)}</p>
      {attempts.length > 0 && (
        <ul>
          {attempts.map((attempt, i) => (
            <li
              key={i}
              className={
                attempt.ok ? 'text-emerald-700 dark:text-emerald-300' : 'text-amber-700 dark:text-amber-300'
              }
            >
              {attemptLine(attempt)}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
