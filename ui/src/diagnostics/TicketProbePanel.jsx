import { useEffect, useRef, useState } from 'react';
import { errorText, invokeCommand } from '../lib/bridge.js';
import { formatCents, formatQuantity } from '../lib/formats.js';
import { createLatestGate } from '../lib/latest.js';
import { jobFormatLine, spoolLine } from '../lib/reportTexts.js';
import { setSupportReport } from '../lib/supportReport.js';

const probeSeconds = 60;

// How the printer's queue is set up, and the probe: print a ticket within a minute and see what
// the program read from that print job.
export default function TicketProbePanel({ printer, program }) {
  const [spool, setSpool] = useState(null);
  const [countdown, setCountdown] = useState(0);
  const [job, setJob] = useState(null);
  const [error, setError] = useState(null);
  const alive = useRef(true);
  const [probeGate] = useState(createLatestGate);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // The queue of the printer shown; an answer about a printer no longer shown is dropped.
  useEffect(() => {
    let current = true;
    invokeCommand('spool_report', { printer }).then(
      (report) => {
        if (!current) return;
        setSpool(report);
        setSupportReport('spool', report);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [printer]);

  useEffect(() => {
    if (countdown <= 0) return undefined;
    const timer = setTimeout(() => setCountdown((n) => n - 1), 1000);
    return () => clearTimeout(timer);
  }, [countdown]);

  // The countdown runs on its own: after a minute a new probe may start while an earlier one
  // still waits. Any probe's answer stops the countdown, but one that arrives after a newer
  // probe has answered changes nothing.
  const startProbe = () => {
    setJob(null);
    setError(null);
    setCountdown(probeSeconds);
    const ticket = probeGate.begin();
    const settle = (apply) => {
      if (!alive.current || !probeGate.take(ticket)) return;
      apply();
      setCountdown(0);
    };
    invokeCommand('ticket_probe', { printer, program: program ?? null }).then(
      (answer) =>
        settle(() => {
          setJob(answer);
          setSupportReport('ticket', answer);
        }),
      (reason) => settle(() => setError(errorText(reason))),
    );
  };

  return (
    <section className="rounded-2xl bg-faint p-4 text-xs">
      <h3 className="text-[13px] font-semibold">Ticket de la impresora</h3>
      {spool && <p className="mt-1 text-muted">{spoolLine(spool)}</p>}
      {spool && spool.keep_printed_jobs === false && (
        <p className="mt-1 text-muted">
          Si la lectura falla porque el ticket se imprime muy rápido: en el sistema, la configuración de CUPS
          (cupsd.conf) → “PreserveJobFiles Yes”. Es una opción del sistema (no de tu punto de venta); no la
          cambiamos solos.
        </p>
      )}
      <button
        type="button"
        className="btn-soft mt-3 h-10 w-full text-[13px]"
        disabled={countdown > 0}
        onClick={startProbe}
      >
        {countdown > 0 ? `Imprime o reimprime un ticket ahora… ${countdown} s` : 'Probar lectura del ticket'}
      </button>
      {error && <p className="mt-2 text-amber-700 dark:text-amber-300">{error}</p>}
      {job && <ProbeResult job={job} />}
    </section>
  );
}

function ProbeResult({ job }) {
  const errors = Array.isArray(job.errors) ? job.errors : [];
  const lines = Array.isArray(job.lines) ? job.lines : [];
  const saved = Array.isArray(job.saved) ? job.saved : [];
  const cart = job.cart && typeof job.cart === 'object' ? job.cart : null;
  const items = Array.isArray(cart?.items) ? cart.items : [];
  return (
    <div className="mt-3 space-y-2">
      <p>
        <span className="font-semibold">Formato:</span>
        {jobFormatLine(job)}
      </p>
      {errors.length > 0 && <p className="text-amber-700 dark:text-amber-300">{errors.join(' · ')}</p>}
      {cart && (
        <div>
          <ul className="space-y-0.5">
            {items.map((item, i) => (
              <li key={i} className="flex gap-2">
                <span className="min-w-0 flex-1 truncate">
                  <span className="text-muted">{formatQuantity(item.qty)} ×</span> {item.name}
                </span>
                <span className="tabular-nums">{formatCents(item.amount_cents)}</span>
              </li>
            ))}
          </ul>
          <p className="mt-1 flex gap-2 border-t border-line pt-1 font-semibold">
            <span className="flex-1">Total{cart.folio !== null && cart.folio !== undefined ? ` · folio ${cart.folio}` : ''}</span>
            <span className="tabular-nums">
              {cart.total_cents === null || cart.total_cents === undefined ? 'no encontrado' : formatCents(cart.total_cents)}
            </span>
          </p>
        </div>
      )}
      <pre className="max-h-48 overflow-auto rounded-lg bg-surface p-2 font-mono text-[11px] break-words whitespace-pre-wrap ring-1 ring-line">
        {lines.length > 0 ? lines.join('\n') : '(sin texto)'}
      </pre>
      {saved.length > 0 && <p className="break-all text-muted">Guardado para soporte: {saved.join(' · ')}</p>}
    </div>
  );
}
