import { useEffect, useReducer, useRef } from 'react';
import CheckIcon from '../components/icons/CheckIcon.jsx';
import CloudCheckIcon from '../components/icons/CloudCheckIcon.jsx';
import { inShell, invokeCommand } from '../lib/bridge.js';
import {
  demoStatusRows,
  demoTicketLine,
  hasLan,
  incidentNote,
  isLinked,
  openIncidents,
  presenceChangesInMs,
  shellStatusRows,
  statusSubtitle,
  statusTitle,
  statusTone,
  unlinkQuestion,
} from '../lib/status.js';
import { copySupportReport } from '../lib/supportReport.js';
import TicketProbePanel from '../diagnostics/TicketProbePanel.jsx';
import CalibrationPanel from './CalibrationPanel.jsx';
import FirewallNotice from './FirewallNotice.jsx';
import LiveReadingPanel from './LiveReadingPanel.jsx';

const tileTones = {
  red: 'bg-red-50 text-red-600 dark:bg-red-500/15 dark:text-red-300',
  green: 'bg-emerald-50 text-emerald-600 dark:bg-emerald-500/15 dark:text-emerald-300',
  amber: 'bg-amber-50 text-amber-600 dark:bg-amber-500/15 dark:text-amber-300',
};

// The everyday view once the setup is done: whether everything works, each piece of the setup
// with its way back into the wizard, the open incidents and the working panels. It keeps no
// state of its own; the flow redraws it whenever the link or the incidents change.
export default function StatusHome({
  program,
  method,
  printer,
  layout,
  link,
  incidents,
  online = true,
  failing,
  tickets,
  onChange,
  onLink,
  onLayout,
  onDisconnect,
}) {
  const open = openIncidents(incidents);
  const title = statusTitle(open.length, online);
  // The tablet's presence is its age on this page's clock, so it is worked out at each drawing,
  // and the screen is drawn again when it changes with no new status.
  const nowMs = Date.now();
  const rows = inShell
    ? shellStatusRows({ program, method, printer, link, nowMs })
    : demoStatusRows({ program, method, printer, failing, online });
  useRedrawIn(inShell ? presenceChangesInMs(link, nowMs) : null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // The poll of the flow corrects the screen in any case, so a failure here says nothing; an
  // answer that arrives once the screen has gone is left to that poll too.
  const unlink = () => {
    if (!window.confirm(unlinkQuestion(link))) return;
    invokeCommand('link_disconnect')
      .then(() => invokeCommand('link_status'))
      .then(
        (status) => {
          if (alive.current) onLink?.(status);
        },
        () => {},
      );
  };

  return (
    <div className="space-y-6">
      <header className="flex items-center gap-3">
        <span
          className={`grid size-11 shrink-0 place-items-center rounded-xl ${tileTones[statusTone(open.length, online)]}`}
        >
          <CloudCheckIcon className="size-5" />
        </span>
        <div className="min-w-0">
          <h2 className="text-base font-semibold tracking-tight">{title}</h2>
          <p className="text-[13px] text-muted">{statusSubtitle(link, inShell)}</p>
        </div>
      </header>

      <ul className="divide-y divide-line rounded-2xl bg-faint">
        {rows.map((row) => (
          <StatusRow key={row.label} row={row} onChange={onChange} />
        ))}
      </ul>

      {inShell && hasLan(link) && <FirewallNotice lan={link.lan} />}

      {open.map((incident, i) => (
        <article
          key={`${incident.folio}-${i}`}
          className="rounded-2xl bg-red-50 p-4 text-[13px] text-red-800 dark:bg-red-500/15 dark:text-red-200"
        >
          <p>
            <span className="font-semibold">{incident.title}</span>
            {incident.count > 1 && ` · ${incident.count} veces`}
          </p>
          <p>{incident.human}</p>
          <p className="mt-1 text-xs opacity-80">{incidentNote(incident)}</p>
        </article>
      ))}

      {inShell ? (
        <>
          <LiveReadingPanel link={link ?? null} />
          <CalibrationPanel program={program?.value ?? null} layout={layout ?? null} onLayout={(p) => onLayout?.(p)} />
          {printer && <TicketProbePanel printer={printer.value} program={program?.value ?? null} />}
          <button
            type="button"
            className="btn-soft h-10 w-full text-[13px]"
            onClick={() => {
              copySupportReport();
            }}
          >
            Copiar informe del diagnóstico para Norvale
          </button>
        </>
      ) : (
        <>
          {!online && (
            <p className="rounded-2xl bg-amber-50 p-4 text-[13px] text-amber-800 dark:bg-amber-500/15 dark:text-amber-200">
              Los tickets siguen llegando a la tablet por el WiFi. Las encuestas se guardan en la tablet y se mandan a
              Mercavo cuando vuelva el internet.
            </p>
          )}
          <RecentTickets tickets={tickets} />
        </>
      )}

      {(!inShell || isLinked(link)) && (
        <button
          type="button"
          className="btn-ghost h-9 w-full text-[13px] text-red-600 hover:bg-red-50 dark:text-red-300 dark:hover:bg-red-500/10"
          onClick={inShell ? unlink : () => onDisconnect?.()}
        >
          {inShell ? 'Desvincular la tablet' : 'Desconectar la tablet'}
        </button>
      )}
    </div>
  );
}

// Timers hold at most about 24 days; a longer wait is taken in steps.
const longestWaitMs = 3_600_000;

// Draws the calling screen again once `ms` have passed (never when null).
function useRedrawIn(ms) {
  const [, redraw] = useReducer((n) => n + 1, 0);
  useEffect(() => {
    if (ms === null) return undefined;
    const timer = setTimeout(redraw, Math.min(ms, longestWaitMs));
    return () => clearTimeout(timer);
  }, [ms]);
}

function StatusRow({ row, onChange }) {
  return (
    <li className="flex items-center gap-3 px-4 py-3 text-[13px]">
      {row.fine ? (
        <span className="grid size-5 shrink-0 place-items-center rounded-full bg-emerald-500 text-white">
          <CheckIcon className="size-3" />
        </span>
      ) : (
        <span className="grid size-5 shrink-0 place-items-center rounded-full bg-amber-500 text-xs font-bold text-white">
          !
        </span>
      )}
      <span className="w-20 shrink-0 font-medium">{row.label}</span>
      <span className="min-w-0 flex-1 truncate text-muted">{row.text}</span>
      {row.edit && (
        <button
          type="button"
          className="shrink-0 text-xs font-semibold text-brand-600 hover:underline dark:text-brand-200"
          onClick={() => onChange?.(row.edit)}
        >
          {row.editLabel ?? 'Cambiar'}
        </button>
      )}
    </li>
  );
}

function RecentTickets({ tickets }) {
  const list = Array.isArray(tickets) ? tickets : [];
  return (
    <section className="space-y-2">
      <h3 className="eyebrow">Últimos tickets enviados a la tablet</h3>
      {list.length === 0 ? (
        <p className="text-[13px] text-muted">Todavía no hay ventas. Cobra en tu punto de venta como siempre.</p>
      ) : (
        <ul className="space-y-1">
          {list.map((ticket, i) => {
            const line = demoTicketLine(ticket);
            return (
              <li key={`${ticket.folio}-${i}`} className="flex items-center justify-between gap-3 text-[13px]">
                <span className="text-muted">{line.left}</span>
                <span className="font-medium">{line.right}</span>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
