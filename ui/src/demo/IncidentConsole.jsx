import { useState } from 'react';
import Pill from '../components/Pill.jsx';
import { timeWithMinutes, timeWithSeconds } from './clockText.js';
import LogLine from './LogLine.jsx';

const logBox = 'overflow-auto rounded-xl bg-slate-950 p-3 font-mono text-[11px] leading-relaxed text-white/85';

// The maker's back office as support sees this register: the incidents it filed, and beside them
// the register's own log, which never leaves the computer.
export default function IncidentConsole({ incidents, logs }) {
  const [openKey, setOpenKey] = useState(null);
  const list = incidents ?? [];
  const lines = logs ?? [];
  return (
    <div className="grid gap-6 lg:grid-cols-[minmax(0,1fr)_420px]">
      <section aria-label="Incidencias del Connector" className="min-w-0">
        <p className="eyebrow mb-2">Lo que ve Norvale · Mercavo Admin → Incidencias del Connector</p>
        <div className="card overflow-hidden">
          {list.length === 0 ? (
            <p className="p-6 text-sm text-muted">
              Sin incidencias. Cuando algo falle en una caja aparece aquí, con el motivo exacto. (Prueba con "Falla: …"
              arriba).
            </p>
          ) : (
            <ul className="divide-y divide-line">
              {list.map((incident) => {
                // A folio is drawn at random and may repeat; with the first moment it names one incident.
                const key = `${incident.folio}|${new Date(incident.first).getTime()}`;
                return (
                  <IncidentRow
                    key={key}
                    incident={incident}
                    open={openKey === key}
                    onToggle={() => setOpenKey((current) => (current === key ? null : key))}
                  />
                );
              })}
            </ul>
          )}
        </div>
      </section>
      <section aria-label="Registro local de la caja" className="min-w-0">
        <p className="eyebrow mb-2">Registro local de la caja (no se envía)</p>
        <div role="log" aria-label="Registro local" className={`${logBox} h-[340px]`}>
          {lines.length === 0 ? (
            <span className="text-white/40">Vacío</span>
          ) : (
            <ul>
              {[...lines].reverse().map((line, index) => (
                <LogLine key={lines.length - index} line={line} />
              ))}
            </ul>
          )}
        </div>
        <p className="mt-2 text-xs text-muted">
          Se guarda en la computadora 7 días. A Mercavo solo viaja lo que acompaña a una incidencia.
        </p>
      </section>
    </div>
  );
}

function statePill(incident) {
  if (!incident.sent) return <Pill tone="gray">En la caja (sin internet)</Pill>;
  if (incident.resolvedAt) return <Pill tone="green">Se resolvió solo</Pill>;
  return <Pill tone="amber">Abierta</Pill>;
}

function IncidentRow({ incident, open, onToggle }) {
  const resolved = Boolean(incident.resolvedAt);
  return (
    <li>
      <button
        type="button"
        aria-expanded={open}
        onClick={onToggle}
        className="flex w-full items-center gap-3 px-4 py-3 text-left transition hover:bg-faint"
      >
        <span
          aria-hidden="true"
          className={`size-2.5 shrink-0 rounded-full ${resolved ? 'bg-emerald-500' : 'bg-red-500'}`}
        />
        <span className="shrink-0 font-mono text-xs font-semibold">{incident.folio}</span>
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm font-semibold">{incident.title}</span>
          <span className="block text-xs text-muted">Demo · Caja 1 · {incident.code}</span>
        </span>
        {incident.count > 1 && <Pill tone="amber">{incident.count} veces</Pill>}
        {statePill(incident)}
        <span className="shrink-0 text-xs text-muted">{timeWithMinutes(incident.last)}</span>
      </button>
      {open && <IncidentDetails incident={incident} />}
    </li>
  );
}

function IncidentDetails({ incident }) {
  return (
    <div className="space-y-3 bg-faint px-4 py-4">
      <div>
        <p className="eyebrow">Motivo exacto</p>
        <p className="mt-1 font-mono text-xs break-words whitespace-pre-wrap">{incident.reason}</p>
      </div>
      <dl className="grid gap-x-6 gap-y-1 text-xs sm:grid-cols-2">
        {(incident.context ?? []).map(([label, text]) => (
          <div key={label} className="min-w-0">
            <dt className="inline text-muted">{label}:</dt> <dd className="inline">{text}</dd>
          </div>
        ))}
      </dl>
      <p className="text-xs text-muted">
        Primera vez: {timeWithSeconds(incident.first)} · Última: {timeWithSeconds(incident.last)}
        {incident.resolvedAt ? ` · Resuelta: ${timeWithSeconds(incident.resolvedAt)}` : ''}
      </p>
      <div>
        <p className="eyebrow">Registro antes del error</p>
        <div role="log" aria-label="Registro antes del error" className={`${logBox} mt-1 max-h-[14rem]`}>
          <ul>
            {(incident.log ?? []).map((line, index) => (
              <LogLine key={index} line={line} />
            ))}
          </ul>
        </div>
      </div>
    </div>
  );
}
