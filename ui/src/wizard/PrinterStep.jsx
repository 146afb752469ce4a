import { useEffect, useState } from 'react';
import { inShell, invokeCommand } from '../lib/bridge.js';
import { toPrinterOption } from '../lib/options.js';

// Placeholder until the printer step is built: lists the printers and hands the chosen one on.
export default function PrinterStep({ onBack, onDone, onSkip }) {
  const [printers, setPrinters] = useState(null);
  const [chosen, setChosen] = useState(null);

  useEffect(() => {
    if (!inShell) {
      const epson = { value: 'epson', label: 'EPSON TM-T20III', port: 'USB001', status: 'ready', note: '' };
      setPrinters([epson]);
      setChosen(epson);
      return undefined;
    }
    let alive = true;
    invokeCommand('list_printers').then(
      (list) => alive && setPrinters(Array.isArray(list) ? list.map(toPrinterOption) : []),
      () => alive && setPrinters([]),
    );
    return () => {
      alive = false;
    };
  }, []);

  const heading = !printers
    ? 'Buscando impresoras…'
    : printers.length === 0
      ? 'No encontramos impresoras'
      : `Encontramos ${printers.length} impresora${printers.length === 1 ? '' : 's'}`;
  return (
    <div className="space-y-4">
      <h2 className="text-[19px] font-semibold">{heading}</h2>
      {printers?.map((option) => (
        <button
          key={option.value}
          type="button"
          aria-pressed={chosen?.value === option.value}
          disabled={option.status !== 'ready'}
          className="block w-full rounded-2xl bg-faint p-3.5 text-left text-sm aria-pressed:outline-2 aria-pressed:outline-brand-600"
          onClick={() => setChosen(option)}
        >
          <span className="font-semibold">{option.label}</span>
          <span className="block text-xs text-muted">
            {option.port} · {option.note}
          </span>
        </button>
      ))}
      <button type="button" className="btn-primary h-11 w-full" disabled={!chosen} onClick={() => onDone(chosen)}>
        Conectar
      </button>
      {onSkip && (
        <button type="button" className="btn-ghost h-9 w-full" onClick={onSkip}>
          No tengo impresora de tickets por ahora
        </button>
      )}
      <button type="button" className="btn-ghost h-9 w-full" onClick={onBack}>
        Atrás
      </button>
    </div>
  );
}
