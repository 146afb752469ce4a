import { useEffect, useRef, useState } from 'react';
import { errorText, inShell, invokeCommand } from '../lib/bridge.js';
import { createLatestGate } from '../lib/latest.js';

// Saves a capture of the POS window for support and opens the folder that holds them.
export default function CaptureTools({ program }) {
  return inShell ? <Tools program={program ?? null} /> : null;
}

function Tools({ program }) {
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState(null);
  const alive = useRef(true);
  // The message line shows the outcome of the newest action that answered, never an older one.
  const [gate] = useState(createLatestGate);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const show = (ticket, text) => {
    if (alive.current && gate.take(ticket)) setMessage(text);
  };

  const save = () => {
    setBusy(true);
    setMessage(null);
    const ticket = gate.begin();
    invokeCommand('save_capture', { program })
      .then(
        (path) => show(ticket, `Guardada: ${path}`),
        (reason) => show(ticket, errorText(reason)),
      )
      .finally(() => alive.current && setBusy(false));
  };

  const openFolder = () => {
    const ticket = gate.begin();
    invokeCommand('open_captures').catch((reason) => show(ticket, errorText(reason)));
  };

  return (
    <div>
      <div className="flex gap-2">
        <button type="button" className="btn-soft h-10 flex-1 text-[13px]" disabled={busy} onClick={save}>
          {busy ? 'Capturando…' : 'Guardar captura'}
        </button>
        <button type="button" className="btn-soft h-10 flex-1 text-[13px]" onClick={openFolder}>
          Abrir carpeta
        </button>
      </div>
      <p className="mt-2 text-center text-[11px] text-muted">
        La captura puede traer datos de la venta en pantalla. Mándala solo a Norvale.
      </p>
      {message && <p className="mt-1 text-center text-xs break-all text-muted">{message}</p>}
    </div>
  );
}
