import { useEffect, useRef, useState } from 'react';
import CheckIcon from '../components/icons/CheckIcon.jsx';
import RefreshIcon from '../components/icons/RefreshIcon.jsx';
import Pill from '../components/Pill.jsx';
import CaptureTools from '../diagnostics/CaptureTools.jsx';
import { inShell, invokeCommand } from '../lib/bridge.js';
import { mergeMethodsWithReport, posPrograms, programName, readingMethodsFor } from '../lib/options.js';
import { windowBox } from '../lib/reportTexts.js';
import { copySupportReport, setSupportReport } from '../lib/supportReport.js';
import CheckProgress from './CheckProgress.jsx';
import ChoiceCard from './ChoiceCard.jsx';
import ConnectingPanel from './ConnectingPanel.jsx';
import DonePanel from './DonePanel.jsx';
import NoteBox from './NoteBox.jsx';
import ProgramReportView from './ProgramReportView.jsx';
import StepHeading from './StepHeading.jsx';

function isReport(answer) {
  return answer !== null && typeof answer === 'object' && !Array.isArray(answer);
}

// The POS program of this register and the way its sales are read, chosen after a diagnosis.
export default function ProgramStep({ initial, onDone }) {
  const [program, setProgram] = useState(() => posPrograms.find((p) => p.value === initial?.value) ?? null);
  const [view, setView] = useState('choose');
  const [methods, setMethods] = useState([]);
  const [method, setMethod] = useState(null);
  const [report, setReport] = useState(null);
  const [open, setOpen] = useState(false);
  const pending = useRef(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const name = programName(program);

  // Each diagnosis has its own pending answer; only the newest one is waited for.
  const diagnose = () => {
    pending.current = inShell
      ? invokeCommand('diagnose_program', { program: program.value }).then(
          (answer) => (isReport(answer) ? answer : null),
          () => null,
        )
      : Promise.resolve(null);
    setView('diagnosing');
  };

  const diagnosed = () => {
    const mine = pending.current;
    mine.then((answer) => {
      if (!alive.current || pending.current !== mine) return;
      if (answer) setSupportReport('program', answer);
      const ranked = answer ? mergeMethodsWithReport(program, answer) : readingMethodsFor(program);
      setReport(answer);
      setMethods(ranked);
      setMethod(ranked[0] ?? null);
      setView('results');
    });
  };

  if (view === 'diagnosing') {
    const label = program.value === 'other' ? 'el programa de venta' : program.label;
    return (
      <CheckProgress
        title={`Revisando ${name}…`}
        checks={[
          `Buscando ${label} en esta computadora`,
          'Buscando un visor de cliente configurado',
          'Probando leer la ventana de venta',
          'Probando leer la pantalla',
          'Revisando cómo imprime los tickets',
        ]}
        onDone={diagnosed}
      />
    );
  }

  if (view === 'connecting') return <ConnectingPanel text={`Conectando con ${name}…`} onDone={() => setView('ok')} />;

  if (view === 'ok') {
    return (
      <DonePanel
        title={`Conectado con ${name}`}
        body={
          method.realtime
            ? 'En tiempo real: la tablet mostrará los productos mientras se marcan.'
            : 'La compra aparecerá en la tablet al imprimirse el ticket.'
        }
      >
        <button type="button" className="btn-primary mt-6 h-11 w-full text-sm" onClick={() => onDone(program, method)}>
          Siguiente
        </button>
        <button type="button" className="btn-ghost mt-2 h-9 w-full text-[13px]" onClick={() => setView('results')}>
          Elegir otra forma
        </button>
      </DonePanel>
    );
  }

  if (view === 'results') {
    const box = windowBox(report, name);
    const advice = Array.isArray(report?.advice) ? report.advice : [];
    return (
      <div>
        <StepHeading title="Así podemos leer tus ventas">
          De la más recomendada a la menos. Ya elegimos la mejor que funciona en esta computadora.
        </StepHeading>
        {(box || advice.length > 0) && (
          <div className="mt-4 space-y-2">
            {box && <NoteBox tone={box.tone}>{box.text}</NoteBox>}
            {advice.map((text, i) => (
              <NoteBox key={i}>{text}</NoteBox>
            ))}
          </div>
        )}
        <div className="mt-4 space-y-2">
          {methods.map((m, i) => (
            <ChoiceCard
              key={m.key}
              active={method?.key === m.key}
              disabled={!m.available}
              onClick={() => setMethod(m)}
            >
              <span className="flex flex-wrap items-center gap-1.5">
                <span className="mr-0.5 text-sm font-semibold">{m.title}</span>
                {i === 0 && m.available && <Pill tone="brand">Recomendada</Pill>}
                {m.available ? (
                  m.realtime ? (
                    <Pill tone="green">En tiempo real</Pill>
                  ) : (
                    <Pill tone="gray">Al cobrar</Pill>
                  )
                ) : (
                  <Pill tone="amber">No disponible</Pill>
                )}
              </span>
              <span className="mt-1 block text-xs text-muted">{m.available ? m.how : m.note}</span>
              {m.available && <span className="mt-1 block text-[11px] font-semibold text-muted">{m.quality}</span>}
            </ChoiceCard>
          ))}
        </div>
        <button
          type="button"
          className="btn-primary mt-6 h-11 w-full text-sm"
          disabled={!method}
          onClick={() => setView('connecting')}
        >
          Conectar
        </button>
        <button type="button" className="btn-ghost mt-2 h-9 w-full text-[13px]" onClick={diagnose}>
          <RefreshIcon className="size-3.5" />
          Volver a revisar
        </button>
        {report && (
          <>
            <button type="button" className="btn-ghost h-9 w-full text-[13px]" onClick={() => setOpen((o) => !o)}>
              {open ? 'Ocultar lo que leímos' : 'Ver lo que leímos'}
            </button>
            {open && <ProgramReportView report={report} />}
            <button type="button" className="btn-ghost h-9 w-full text-[13px]" onClick={() => copySupportReport()}>
              Copiar informe para Norvale
            </button>
            <div className="mt-2">
              <CaptureTools program={program.value} />
            </div>
          </>
        )}
        <button type="button" className="btn-ghost h-9 w-full text-[13px]" onClick={() => setView('choose')}>
          Cambiar de programa
        </button>
      </div>
    );
  }

  return (
    <div>
      <StepHeading title="¿Con qué programa cobras?">
        Elige el punto de venta de esta caja. Lo revisamos sin instalar nada en él.
      </StepHeading>
      <div className="mt-4 grid grid-cols-2 gap-2">
        {posPrograms.map((option) => {
          const chosen = program?.value === option.value;
          return (
            <ChoiceCard key={option.value} active={chosen} onClick={() => setProgram(option)}>
              <span className="flex items-center justify-between gap-2">
                <span className="text-sm font-semibold">{option.label}</span>
                {chosen && (
                  <span className="flex size-5 shrink-0 items-center justify-center rounded-full bg-brand-600 text-white dark:bg-brand-300 dark:text-brand-900">
                    <CheckIcon className="size-3" />
                  </span>
                )}
              </span>
            </ChoiceCard>
          );
        })}
      </div>
      <button type="button" className="btn-primary mt-6 h-11 w-full text-sm" disabled={!program} onClick={diagnose}>
        Revisar y conectar
      </button>
      {inShell && (
        <p className="mt-3 text-center text-xs text-muted">
          Antes, abre el programa con una venta a medias para que lo podamos revisar.
        </p>
      )}
    </div>
  );
}
