import { useState } from 'react';
import { inShell, invokeCommand } from '../lib/bridge.js';

// Placeholder until the pairing step is built: pairs with the typed code and hands the answer on.
export default function LinkCodeStep({ notice, onLinked, onSkip }) {
  const [code, setCode] = useState('');
  const [error, setError] = useState(null);
  const [linked, setLinked] = useState(null);

  const submit = () => {
    setError(null);
    if (!inShell) {
      setLinked({ linked: true });
      return;
    }
    invokeCommand('link_connect', { code }).then(setLinked, setError);
  };

  if (linked) {
    return (
      <div className="space-y-4 text-center">
        <h2 className="text-[19px] font-semibold">Conectado con la tablet de {linked.register || 'la caja'}</h2>
        <button type="button" className="btn-primary h-11 w-full" onClick={() => onLinked(linked)}>
          Siguiente
        </button>
      </div>
    );
  }
  return (
    <div className="space-y-4">
      {notice && <p className="rounded-xl bg-amber-50 p-3 text-[13px] text-amber-900">{notice}</p>}
      <h2 className="text-[19px] font-semibold">Conecta la tablet de esta caja</h2>
      <input
        aria-label="Código de la tablet"
        className="w-full rounded-xl bg-faint p-2 font-mono"
        value={code}
        onChange={(e) => setCode(e.target.value)}
      />
      {error && <p className="rounded-xl bg-red-50 p-3 text-[13px] text-red-700">{error}</p>}
      <button type="button" className="btn-primary h-11 w-full" onClick={submit}>
        Conectar
      </button>
      {onSkip && (
        <button type="button" className="btn-soft h-10 w-full" onClick={onSkip}>
          Solo revisar esta computadora (sin tablet)
        </button>
      )}
    </div>
  );
}
