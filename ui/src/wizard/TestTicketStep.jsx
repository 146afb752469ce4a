import { useEffect, useRef, useState } from 'react';
import MonitorIcon from '../components/icons/MonitorIcon.jsx';
import Spinner from '../components/Spinner.jsx';
import { errorText, inShell, invokeCommand } from '../lib/bridge.js';
import DonePanel from './DonePanel.jsx';
import NoteBox from './NoteBox.jsx';
import StepHeading from './StepHeading.jsx';

const demoPrintMs = 1600;

// Prints a short test ticket on the chosen printer and asks whether it came out. `register` names
// the register of the paired tablet, when there is one.
export default function TestTicketStep({ printer, register, onPrint, onBack, onDone }) {
  const [view, setView] = useState('idle');
  const [error, setError] = useState(null);
  const onPrintRef = useRef(onPrint);
  onPrintRef.current = onPrint;
  const label = printer?.label ?? '';

  // Each time the view becomes "printing"; leaving the step (or the view) drops the answer.
  useEffect(() => {
    if (view !== 'printing') return undefined;
    setError(null);
    if (inShell && printer) {
      let current = true;
      invokeCommand('print_test', { printer: printer.value }).then(
        () => current && setView('printed'),
        (reason) => {
          if (!current) return;
          setError(errorText(reason));
          setView('idle');
        },
      );
      return () => {
        current = false;
      };
    }
    const timer = setTimeout(() => {
      onPrintRef.current?.();
      setView('printed');
    }, demoPrintMs);
    return () => clearTimeout(timer);
    // Only the view starts a print; the printer stays the same for the whole visit.
  }, [view]);

  if (view === 'printing') {
    return (
      <div className="flex flex-col items-center py-8 text-center">
        <Spinner className="size-12" />
        <p className="mt-4 text-[15px] font-semibold">Imprimiendo en {label}…</p>
        <p className="mt-1 text-[13px] text-muted">Y mandándolo a la tablet.</p>
      </div>
    );
  }

  if (view === 'printed' || view === 'help') {
    const help = view === 'help';
    return (
      <DonePanel
        title="¡Ticket de prueba enviado!"
        body={
          inShell
            ? `Lo mandamos a ${label}. ¿Salió el ticket en papel?`
            : 'Salió en la impresora y llegó a la tablet por el WiFi. ¿Apareció?'
        }
      >
        {help && (
          <ul className="mt-5 space-y-1.5 rounded-2xl bg-amber-50 p-4 text-left text-[13px] text-amber-900 dark:bg-amber-500/15 dark:text-amber-100">
            <li>• Revisa que la tablet y esta computadora estén en el mismo WiFi (no el de invitados).</li>
            <li>• Revisa que sea la tablet de esta caja{register ? ` (${register})` : ''}.</li>
            <li>• Si el ticket no salió en papel, elige otra impresora.</li>
          </ul>
        )}
        <button type="button" className="btn-primary mt-6 h-11 w-full text-sm" onClick={() => onDone()}>
          Sí, ya salió. Listo
        </button>
        <button
          type="button"
          className="btn-ghost mt-2 h-9 w-full text-[13px]"
          onClick={() => setView(help ? 'printing' : 'help')}
        >
          {help ? 'Imprimir otra vez' : 'No apareció'}
        </button>
      </DonePanel>
    );
  }

  return (
    <div className="text-center">
      <span className="mx-auto flex size-16 items-center justify-center rounded-2xl bg-brand-50 text-brand-600 dark:bg-white/10 dark:text-brand-300">
        <MonitorIcon className="size-7" />
      </span>
      <div className="mt-4">
        <StepHeading title="Imprime un ticket de prueba">
          {inShell
            ? `Mandamos un ticket corto a ${label} para comprobar que la conexión funciona.`
            : `Sale en ${label} y en la tablet aparece la compra con la encuesta, como lo verá el cliente.`}
        </StepHeading>
      </div>
      {error && (
        <NoteBox tone="red" role="alert" className="mt-4 text-left">
          {error}
        </NoteBox>
      )}
      <button type="button" className="btn-primary mt-6 h-11 w-full text-sm" onClick={() => setView('printing')}>
        Imprimir prueba
      </button>
      <button type="button" className="btn-ghost mt-2 h-9 w-full text-[13px]" onClick={() => onBack()}>
        Atrás
      </button>
    </div>
  );
}
