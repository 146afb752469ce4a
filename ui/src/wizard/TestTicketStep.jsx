import { useState } from 'react';
import { inShell, invokeCommand } from '../lib/bridge.js';

// Placeholder until the test ticket step is built: prints once and lets the user finish.
export default function TestTicketStep({ printer, onBack, onDone, onPrint }) {
  const [printed, setPrinted] = useState(false);
  const [error, setError] = useState(null);

  const print = () => {
    setError(null);
    if (inShell && printer) {
      invokeCommand('print_test', { printer: printer.value }).then(() => setPrinted(true), setError);
    } else {
      onPrint?.();
      setPrinted(true);
    }
  };

  return (
    <div className="space-y-4">
      <h2 className="text-[19px] font-semibold">Imprime un ticket de prueba</h2>
      <p className="text-sm text-muted">
        Mandamos un ticket corto a {printer?.label} para comprobar que la conexión funciona.
      </p>
      {error && <p className="rounded-xl bg-red-50 p-3 text-[13px] text-red-700">{error}</p>}
      {printed ? (
        <button type="button" className="btn-primary h-11 w-full" onClick={onDone}>
          Sí, ya salió. Listo
        </button>
      ) : (
        <button type="button" className="btn-primary h-11 w-full" onClick={print}>
          Imprimir prueba
        </button>
      )}
      <button type="button" className="btn-ghost h-9 w-full" onClick={onBack}>
        Atrás
      </button>
    </div>
  );
}
