import { memo, useEffect, useId, useRef, useState } from 'react';
import CaptureReportView from '../diagnostics/CaptureReportView.jsx';
import CaptureTools from '../diagnostics/CaptureTools.jsx';
import { errorText, invokeCommand } from '../lib/bridge.js';
import { formatCents, formatQuantity } from '../lib/formats.js';
import {
  canSendTestSale,
  cartTotal,
  emptySaleText,
  errorAdvice,
  isSnapshot,
  lastTicketLine,
  readingHeading,
  readingReport,
  readingState,
  sameReadingBox,
  sameSnapshot,
  shownLine,
  tabletDetails,
  tabletStateText,
} from '../lib/live.js';
import { startPoll } from '../lib/poll.js';
import { copyText, supportReport } from '../lib/supportReport.js';

const snapshotEveryMs = 1000;

// What the program reads from the point-of-sale window right now beside what the tablet was last
// sent; the test sale and the copy of both for support. It reads once a second for as long as it
// is on screen, one call at a time.
export default function LiveReadingPanel({ link }) {
  const [snapshot, setSnapshot] = useState(null);
  const [showTexts, setShowTexts] = useState(false);
  const [message, setMessage] = useState(null);
  const alive = useRef(true);
  const headingId = useId();

  useEffect(() => {
    alive.current = true;
    const stop = startPoll(
      () =>
        invokeCommand('live_snapshot').then(
          (answer) => {
            // An unchanged answer keeps the snapshot shown, so nothing is drawn again.
            if (alive.current && isSnapshot(answer))
              setSnapshot((shown) => (sameSnapshot(shown, answer) ? shown : answer));
          },
          () => {},
        ),
      snapshotEveryMs,
    );
    return () => {
      alive.current = false;
      stop();
    };
  }, []);

  const testSale = () => {
    setMessage(null);
    invokeCommand('live_test_sale').then(
      () => {
        if (alive.current)
          setMessage('Venta de prueba en camino: en la tablet aparecen los productos uno por uno, el total y la encuesta.');
      },
      (reason) => {
        if (alive.current) setMessage(errorText(reason));
      },
    );
  };

  const copyReading = () => {
    const text = readingReport({ snapshot, link, report: supportReport, now: new Date() });
    copyText(text).then(
      () => {
        if (alive.current) setMessage('Lectura copiada. Pégala en el chat de soporte.');
      },
      () => {},
    );
  };

  const rows = Array.isArray(snapshot?.rows) ? snapshot.rows : [];
  const sent = link?.sent && typeof link.sent === 'object' ? link.sent : null;
  const lastTicket = snapshot ? lastTicketLine(snapshot.last_ticket) : null;

  return (
    <section className="space-y-3" aria-labelledby={headingId}>
      <div className="flex items-baseline justify-between gap-3">
        <h3 id={headingId} className="eyebrow">
          Lo que se está leyendo
        </h3>
        <span className="text-[11px] text-muted">{readingHeading(snapshot)}</span>
      </div>

      <div className="space-y-3 rounded-2xl bg-faint p-4">
        <Reading snapshot={snapshot} />

        <p className="text-xs text-muted">
          En la tablet: <span className="font-semibold text-ink">{tabletStateText(sent)}</span>
          {tabletDetails(link)}
        </p>

        <button
          type="button"
          className="text-xs font-semibold text-brand-600 hover:underline dark:text-brand-200"
          onClick={() => setShowTexts((shown) => !shown)}
        >
          {showTexts ? 'Ocultar textos leídos' : `Ver textos leídos (${rows.length} renglones)`}
        </button>

        {showTexts && snapshot && (
          <div className="space-y-2">
            {snapshot.capture && typeof snapshot.capture === 'object' && <CaptureReportView report={snapshot.capture} />}
            <pre className="max-h-56 overflow-auto rounded-lg bg-surface p-2 text-[11px] whitespace-pre-wrap break-words ring-1 ring-line">
              {rows.length > 0 ? rows.join('\n') : '(nada)'}
            </pre>
            {lastTicket && <p className="text-xs text-muted">{lastTicket}</p>}
          </div>
        )}
      </div>

      <div className="flex gap-2">
        <button
          type="button"
          className="btn-primary h-10 flex-1 text-[13px]"
          disabled={!canSendTestSale(link)}
          onClick={testSale}
        >
          {link?.test_running === true ? 'Mandando prueba…' : 'Venta de prueba'}
        </button>
        <button type="button" className="btn-soft h-10 flex-1 text-[13px]" onClick={copyReading}>
          Copiar lectura
        </button>
      </div>

      {message && <p className="text-center text-xs text-muted">{message}</p>}

      <Tools program={snapshot ? (snapshot.program ?? null) : null} />
    </section>
  );
}

// Drawn again only when what it shows changed, not with every read's new time.
const Reading = memo(function Reading({ snapshot }) {
  switch (readingState(snapshot)) {
    case 'noProgram':
      return <p className="text-[13px] text-muted">Elige el programa de venta para empezar a leer.</p>;
    case 'paused':
      return (
        <div className="text-[13px] text-amber-700 dark:text-amber-300">
          <p className="font-semibold">{snapshot.paused}</p>
          <p className="text-xs">La tablet sigue mostrando lo último bueno. Se reanuda sola al cerrar la ventana.</p>
        </div>
      );
    case 'error':
      return (
        <div className="text-[13px] text-amber-700 dark:text-amber-300">
          <p className="font-semibold">{errorAdvice(snapshot.program)}</p>
          <p className="text-xs">{snapshot.error}</p>
        </div>
      );
    case 'empty':
      return <p className="text-[13px] text-muted">{emptySaleText(snapshot)}</p>;
    default:
      return <Sale snapshot={snapshot} />;
  }
}, (before, after) => sameReadingBox(before.snapshot, after.snapshot));

const Tools = memo(CaptureTools);

function Sale({ snapshot }) {
  const { cart } = snapshot;
  const items = Array.isArray(cart.items) ? cart.items : [];
  const shown = shownLine(snapshot.shown);
  return (
    <div className="space-y-2">
      <ul className="max-h-48 space-y-1 overflow-auto text-[13px]">
        {items.map((item, i) => (
          <li key={i} className="flex items-baseline justify-between gap-3">
            <span className="min-w-0 truncate">
              <span className="text-muted">{formatQuantity(item.qty)} ×</span> {item.name}
            </span>
            <span className="shrink-0 tabular-nums">{formatCents(item.amount_cents)}</span>
          </li>
        ))}
      </ul>
      <p className="flex items-baseline justify-between gap-3 border-t border-line pt-2 text-[15px] font-semibold">
        <span>{cart.payment_screen === true ? 'Total · cobrando' : 'Total'}</span>
        <span className="tabular-nums">{formatCents(cartTotal(cart))}</span>
      </p>
      {shown && <p className="text-xs text-muted">{shown}</p>}
      {snapshot.partial === true && (
        <p className="text-xs text-amber-700 dark:text-amber-300">
          La lista no cuadra con el total de la pantalla (algo cambió fuera de la vista): la tablet muestra el total
          correcto y “Y más artículos en la caja”.
        </p>
      )}
    </div>
  );
}
