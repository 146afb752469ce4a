import { useEffect, useRef, useState } from 'react';
import { errorText, invokeCommand } from '../lib/bridge.js';
import {
  canSaveProfile,
  checksTone,
  learnedOf,
  nudgedProfile,
  presentEdges,
  previewArgs,
  previewBlob,
  profileHeading,
  removeLayoutLabel,
  totalCandidates,
} from '../lib/calibration.js';
import { formatCents, formatQuantity } from '../lib/formats.js';

const lineColours = {
  sky: 'bg-sky-500/90',
  indigo: 'bg-indigo-500/90',
  amber: 'bg-amber-500/90',
};

const checkTones = {
  green: 'bg-emerald-50 text-emerald-800 dark:bg-emerald-500/15 dark:text-emerald-200',
  amber: 'bg-amber-50 text-amber-800 dark:bg-amber-500/15 dark:text-amber-200',
  red: 'bg-red-50 text-red-800 dark:bg-red-500/15 dark:text-red-200',
};

// Teaches the program where the columns of the sale table are: one capture of a sale, the learned
// profile over its picture, nudges and a chosen total previewed on the same capture, then saved
// into the configuration.
export default function CalibrationPanel({ program, layout, onLayout }) {
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(null);
  // What stays of the last successful capture: the picture's blob URL, its path and the totals
  // to choose from. The picture's text itself is dropped as soon as it is decoded.
  const [capture, setCapture] = useState(null);
  const [profile, setProfile] = useState(null);
  const [read, setRead] = useState(null);
  const [checks, setChecks] = useState(null);
  const [saved, setSaved] = useState(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // Each picture's URL lives as long as it is the one shown.
  const imageUrl = capture?.imageUrl ?? null;
  useEffect(
    () => () => {
      if (imageUrl) URL.revokeObjectURL(imageUrl);
    },
    [imageUrl],
  );

  const captureAndLearn = () => {
    setBusy(true);
    setError(null);
    setSaved(false);
    invokeCommand('calibrate', { program })
      .then(
        (answer) => {
          if (!alive.current) return;
          const blob = previewBlob(answer?.image);
          const calibration = answer?.calibration ?? null;
          setCapture({
            imageUrl: blob ? URL.createObjectURL(blob) : null,
            path: answer?.path ?? '',
            candidates: totalCandidates(calibration),
          });
          setProfile(calibration?.profile ?? null);
          setRead(calibration?.read ?? null);
          setChecks(calibration?.checks ?? null);
        },
        (reason) => {
          if (alive.current) setError(errorText(reason));
        },
      )
      .finally(() => {
        if (alive.current) setBusy(false);
      });
  };

  const previewProfile = (next, fx, fy) => {
    invokeCommand('calibrate_preview', previewArgs(next, fx, fy)).then(
      (answer) => {
        if (!alive.current) return;
        setProfile(answer?.profile ?? null);
        setRead(answer?.read ?? null);
        setChecks(answer?.checks ?? null);
        setSaved(false);
      },
      (reason) => {
        if (alive.current) setError(errorText(reason));
      },
    );
  };

  const nudgeEdge = (edge, step) => {
    const next = nudgedProfile(profile, edge, step);
    if (next) previewProfile(next);
  };

  const pickTotal = (candidate) => {
    if (profile) previewProfile(profile, candidate.fx, candidate.fy);
  };

  const save = () => {
    onLayout(profile);
    setSaved(true);
  };

  return (
    <section className="space-y-3 rounded-2xl bg-faint p-4">
      <div className="flex items-center justify-between gap-3">
        <div className="min-w-0">
          <h3 className="text-[13px] font-semibold">Calibrar con una venta</h3>
          <p className="text-xs text-muted">{profileHeading(layout, program)}</p>
        </div>
        <button
          type="button"
          className="btn-soft h-9 shrink-0 px-4 text-xs"
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
        >
          {open ? 'Cerrar' : 'Calibrar'}
        </button>
      </div>

      {open && (
        <div className="space-y-3">
          <ol className="list-decimal space-y-0.5 pl-5 text-xs text-muted">
            <li>En tu punto de venta abre una venta con 2 a 4 productos (sin cobrarla).</li>
            <li>Deja la ventana visible y presiona “Capturar y aprender”.</li>
            <li>Revisa que los productos y el total coincidan y guarda.</li>
          </ol>
          <button
            type="button"
            className="btn-primary h-10 w-full text-[13px]"
            disabled={busy || !program}
            onClick={captureAndLearn}
          >
            {busy ? 'Capturando y leyendo…' : 'Capturar y aprender'}
          </button>
          {error && <p className="text-xs text-red-600 dark:text-red-300">{error}</p>}
          {capture && (
            <CaptureResult
              capture={capture}
              profile={profile}
              read={read}
              checks={checks}
              onNudge={nudgeEdge}
              onPickTotal={pickTotal}
              onSave={save}
              onRecapture={captureAndLearn}
            />
          )}
          {saved && (
            <p className="text-center text-xs text-emerald-700 dark:text-emerald-300">
              Guardado. La lectura en vivo ya usa este perfil.
            </p>
          )}
        </div>
      )}

      {open && layout && (
        <button type="button" className="btn-ghost h-9 w-full text-xs" onClick={() => onLayout(null)}>
          {removeLayoutLabel(program)}
        </button>
      )}
    </section>
  );
}

function CaptureResult({ capture, profile, read, checks, onNudge, onPickTotal, onSave, onRecapture }) {
  const edges = presentEdges(profile);
  const cart = read?.cart && typeof read.cart === 'object' ? read.cart : null;
  const items = Array.isArray(cart?.items) ? cart.items : [];
  const warned = new Set(Array.isArray(checks?.row_warnings) ? checks.row_warnings : []);
  return (
    <div className="space-y-3">
      <div className="relative overflow-hidden rounded-xl ring-1 ring-line">
        {capture.imageUrl && <img src={capture.imageUrl} alt="Captura con lo detectado" className="block w-full" />}
        {edges.map(({ edge, value, tip, colour }) => (
          <div
            key={edge}
            title={tip}
            className={`pointer-events-none absolute inset-y-0 w-0.5 ${lineColours[colour]}`}
            style={{ left: `${value * 100}%` }}
          />
        ))}
      </div>
      <p className="text-[11px] break-all text-muted">
        Líneas: azul = inicio/fin de Descripción · ámbar = inicio de Importe. Guardada en {capture.path}
      </p>

      {checks && <Checks checks={checks} />}

      {learnedOf(profile) && (
        <div className="grid grid-cols-3 gap-2 text-[11px]">
          {edges.map(({ edge, cell }) => (
            <div key={edge} role="group" aria-label={cell} className="flex items-center justify-between gap-1">
              <span className="text-muted">{cell}</span>
              <span className="flex gap-1">
                <NudgeButton title="Mover a la izquierda" onClick={() => onNudge(edge, -0.01)}>
                  ←
                </NudgeButton>
                <NudgeButton title="Mover a la derecha" onClick={() => onNudge(edge, 0.01)}>
                  →
                </NudgeButton>
              </span>
            </div>
          ))}
        </div>
      )}

      {cart && (
        <div className="space-y-1 text-xs">
          <ul className="space-y-0.5">
            {items.map((item, i) => (
              <li
                key={i}
                className={`flex items-baseline justify-between gap-3 rounded px-1 ${warned.has(i) ? 'bg-amber-100 dark:bg-amber-500/20' : ''}`}
              >
                <span className="min-w-0 truncate">
                  <span className="text-muted">{formatQuantity(item.qty)} ×</span> {item.name}
                </span>
                <span className="shrink-0 tabular-nums">{formatCents(item.amount_cents)}</span>
              </li>
            ))}
          </ul>
          <p className="flex items-baseline justify-between gap-3 border-t border-line px-1 pt-1 font-semibold">
            <span>Total</span>
            <span className="tabular-nums">
              {typeof cart.total_cents === 'number' ? formatCents(cart.total_cents) : 'no encontrado'}
            </span>
          </p>
        </div>
      )}

      {capture.candidates.length > 0 && (
        <div className="space-y-1.5">
          <p className="text-xs text-muted">¿El total está mal? Elige cuál es:</p>
          <div className="flex flex-wrap gap-1.5">
            {capture.candidates.map((candidate, i) => (
              <button
                key={i}
                type="button"
                className="rounded-full bg-surface px-3 py-1 text-xs ring-1 ring-line transition hover:ring-brand-600 dark:hover:ring-brand-300"
                onClick={() => onPickTotal(candidate)}
              >
                {candidate.label}
              </button>
            ))}
          </div>
        </div>
      )}

      <div className="flex gap-2">
        <button
          type="button"
          className="btn-primary h-10 flex-1 text-[13px]"
          disabled={!canSaveProfile(profile, read)}
          onClick={onSave}
        >
          Guardar perfil
        </button>
        <button type="button" className="btn-soft h-10 flex-1 text-[13px]" onClick={onRecapture}>
          Volver a capturar
        </button>
      </div>
    </div>
  );
}

function Checks({ checks }) {
  const { tone, title } = checksTone(checks.status);
  const issues = Array.isArray(checks.issues) ? checks.issues : [];
  return (
    <div role="status" className={`rounded-xl p-3 text-xs ${checkTones[tone]}`}>
      <p className="font-semibold">{title}</p>
      {issues.length > 0 && (
        <ul className="mt-1 list-disc pl-4">
          {issues.map((issue, i) => (
            <li key={i}>{issue}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

function NudgeButton({ title, onClick, children }) {
  return (
    <button
      type="button"
      title={title}
      className="grid size-6 place-items-center rounded-md bg-surface ring-1 ring-line hover:bg-hairline"
      onClick={onClick}
    >
      {children}
    </button>
  );
}
