import { useEffect, useRef, useState } from 'react';
import RefreshIcon from '../components/icons/RefreshIcon.jsx';
import Pill from '../components/Pill.jsx';
import { demoPrinters } from '../demo/demoData.js';
import { inShell, invokeCommand } from '../lib/bridge.js';
import { toPrinterOption } from '../lib/options.js';
import { printersHeading } from '../lib/reportTexts.js';
import { setSupportReport } from '../lib/supportReport.js';
import CheckProgress from './CheckProgress.jsx';
import ChoiceCard from './ChoiceCard.jsx';
import ConnectingPanel from './ConnectingPanel.jsx';
import DonePanel from './DonePanel.jsx';
import StepHeading from './StepHeading.jsx';

const statusPills = {
  ready: { tone: 'green', text: 'Lista' },
  offline: { tone: 'amber', text: 'Desconectada' },
  'not-ticket': { tone: 'gray', text: 'No es de tickets' },
};

const searchChecks = [
  'Buscando impresoras conectadas',
  'Revisando cuál imprime los tickets',
  'Probando que respondan',
  'Revisando el estado',
];

// The ticket printer whose print jobs the connector reads, chosen from the computer's printers.
export default function PrinterStep({ onBack, onDone, onSkip }) {
  const [view, setView] = useState('diagnosing');
  const [printers, setPrinters] = useState(() => (inShell ? [] : demoPrinters));
  const [chosen, setChosen] = useState(() => (inShell ? null : demoPrinters[0]));
  const pending = useRef(null);
  const alive = useRef(true);

  // One list per visit and one per new search; a failed list counts as none.
  const search = () => {
    pending.current = inShell
      ? invokeCommand('list_printers').then(
          (answer) => (Array.isArray(answer) ? answer : null),
          () => null,
        )
      : Promise.resolve(null);
    setView('diagnosing');
  };

  useEffect(() => {
    alive.current = true;
    search();
    return () => {
      alive.current = false;
    };
    // The first search belongs to the visit, not to any later drawing.
  }, []);

  const searched = () => {
    const mine = pending.current;
    mine.then((answer) => {
      if (!alive.current || pending.current !== mine) return;
      if (answer) {
        setSupportReport('printers', answer);
        const options = answer.map(toPrinterOption);
        setPrinters(options);
        setChosen(options.find((p) => p.status === 'ready') ?? null);
      }
      setView('results');
    });
  };

  if (view === 'diagnosing') {
    return <CheckProgress title="Buscando impresoras…" checks={searchChecks} onDone={searched} />;
  }

  if (view === 'connecting') {
    return <ConnectingPanel text={`Conectando con ${chosen.label}…`} onDone={() => setView('ok')} />;
  }

  if (view === 'ok') {
    return (
      <DonePanel
        title="Impresora conectada"
        body={`${chosen.label} está lista. Los tickets se siguen imprimiendo igual; el Connector solo lee una copia.`}
      >
        <button type="button" className="btn-primary mt-6 h-11 w-full text-sm" onClick={() => onDone(chosen)}>
          Siguiente
        </button>
        <button type="button" className="btn-ghost mt-2 h-9 w-full text-[13px]" onClick={() => setView('results')}>
          Elegir otra
        </button>
      </DonePanel>
    );
  }

  return (
    <div>
      <StepHeading title={printersHeading(printers.length)}>
        {printers.length === 0
          ? 'Revisa que la impresora de tickets esté instalada en el sistema y prendida.'
          : 'De la más recomendada a la menos. Ya elegimos la que parece de tickets.'}
      </StepHeading>
      {printers.length > 0 && (
        <div className="mt-4 space-y-2">
          {printers.map((p, i) => {
            const pill = statusPills[p.status] ?? statusPills['not-ticket'];
            return (
              <ChoiceCard
                key={`${i}:${p.value}`}
                active={chosen !== null && chosen.value === p.value}
                disabled={p.status !== 'ready'}
                onClick={() => setChosen(p)}
              >
                <span className="flex flex-wrap items-center gap-1.5">
                  <span className="mr-0.5 text-sm font-semibold">{p.label}</span>
                  {i === 0 && p.status === 'ready' && <Pill tone="brand">Recomendada</Pill>}
                  <Pill tone={pill.tone}>{pill.text}</Pill>
                </span>
                <span className="mt-1 block text-xs text-muted">
                  {p.port} · {p.note}
                </span>
              </ChoiceCard>
            );
          })}
        </div>
      )}
      <button
        type="button"
        className="btn-primary mt-6 h-11 w-full text-sm"
        disabled={!chosen}
        onClick={() => setView('connecting')}
      >
        Conectar
      </button>
      <button type="button" className="btn-ghost mt-2 h-9 w-full text-[13px]" onClick={search}>
        <RefreshIcon className="size-3.5" />
        Buscar otra vez
      </button>
      {onSkip && (
        <button type="button" className="btn-ghost h-9 w-full text-[13px]" onClick={() => onSkip()}>
          No tengo impresora de tickets por ahora
        </button>
      )}
      <button type="button" className="btn-ghost h-9 w-full text-[13px]" onClick={() => onBack()}>
        Atrás
      </button>
    </div>
  );
}
