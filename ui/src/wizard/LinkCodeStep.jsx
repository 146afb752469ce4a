import { useEffect, useRef, useState } from 'react';
import TabletIcon from '../components/icons/TabletIcon.jsx';
import { demoLink } from '../demo/demoData.js';
import { errorText, inShell, invokeCommand } from '../lib/bridge.js';
import { linkCodeLength, toLinkCode } from '../lib/linkCode.js';
import DonePanel from './DonePanel.jsx';
import NoteBox from './NoteBox.jsx';
import StepHeading from './StepHeading.jsx';

const demoPairingMs = 1200;
const cells = Array.from({ length: linkCodeLength }, (_, i) => i);

const instructions = [
  'En la tablet de esta caja, toca el botón ⚙ de arriba a la derecha.',
  'Elige Conectar con POS: aparece un código de 6 caracteres.',
  'Escríbelo aquí arriba. Luego eliges el programa y la impresora.',
];

// Pairs this computer with the register's tablet by the code the tablet shows.
export default function LinkCodeStep({ notice, onLinked, onSkip }) {
  const [raw, setRaw] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(null);
  const [linked, setLinked] = useState(null);
  const input = useRef(null);
  const alive = useRef(true);
  const demoTimer = useRef(null);
  const code = toLinkCode(raw);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      clearTimeout(demoTimer.current);
    };
  }, []);

  const paired = (link) => {
    setLinked(link);
    setBusy(false);
  };
  const refused = (reason) => {
    setError(errorText(reason));
    setRaw('');
    setBusy(false);
    input.current?.focus();
  };

  const submit = (event) => {
    event?.preventDefault();
    if (code.length !== linkCodeLength || busy) return;
    setBusy(true);
    setError(null);
    if (!inShell) {
      demoTimer.current = setTimeout(() => paired(demoLink()), demoPairingMs);
      return;
    }
    // An answer that arrives after the step has gone (skipped, or the window moved on) is
    // dropped: the link polls report the pairing anyway.
    invokeCommand('link_connect', { code }).then(
      (link) => alive.current && paired(link),
      (reason) => alive.current && refused(reason),
    );
  };

  if (linked) {
    return (
      <DonePanel
        title={`Conectado con la tablet de ${linked.register || 'la caja'}`}
        body={`${linked.device} · ${linked.store} · ${linked.org}. Cada compra que se lea aquí aparecerá en esa tablet.`}
      >
        <button type="button" className="btn-primary mt-6 h-11 w-full text-sm" onClick={() => onLinked(linked)}>
          Siguiente
        </button>
      </DonePanel>
    );
  }

  return (
    <form className="text-center" onSubmit={submit} noValidate>
      {notice && <NoteBox className="mb-5 text-left">{notice}</NoteBox>}
      <span className="mx-auto flex size-14 items-center justify-center rounded-2xl bg-brand-50 text-brand-600 dark:bg-white/10 dark:text-brand-300">
        <TabletIcon className="size-6" />
      </span>
      <div className="mt-4">
        <StepHeading title="Conecta la tablet de esta caja">
          Escribe el código que muestra la tablet de Mercavo Opinara.
        </StepHeading>
      </div>

      <div className="relative mx-auto mt-6 w-fit">
        <div aria-hidden="true" className="flex">
          {cells.map((i) => (
            <span
              key={i}
              className={`flex h-14 w-11 items-center justify-center rounded-xl font-mono text-[26px] font-bold ${
                i === 3 ? 'ml-5' : i > 0 ? 'ml-2' : ''
              } ${cellLook(error, i === code.length)}`}
            >
              {code[i] ?? ''}
            </span>
          ))}
        </div>
        <input
          ref={input}
          aria-label="Código de la tablet"
          aria-invalid={error ? true : undefined}
          autoFocus
          maxLength={12}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="characters"
          spellCheck={false}
          value={code}
          onChange={(event) => {
            setRaw(event.target.value);
            setError(null);
          }}
          className="absolute inset-0 h-full w-full cursor-text bg-transparent text-transparent caret-transparent outline-none selection:bg-transparent"
        />
      </div>

      {error && (
        <NoteBox tone="red" role="alert" className="mt-4">
          {error}
        </NoteBox>
      )}

      <button
        type="submit"
        className="btn-primary mt-5 h-11 w-full text-sm"
        disabled={code.length !== linkCodeLength || busy}
      >
        {busy ? 'Conectando…' : 'Conectar'}
      </button>

      <ol className="mt-6 space-y-2.5 rounded-2xl bg-faint p-4 text-left text-[13px]">
        {instructions.map((text, i) => (
          <li key={i} className="flex gap-3">
            <span className="flex size-5 shrink-0 items-center justify-center rounded-full bg-brand-600 text-[11px] font-bold text-white dark:bg-brand-300 dark:text-brand-900">
              {i + 1}
            </span>
            <span>{text}</span>
          </li>
        ))}
      </ol>
      <p className="mt-4 text-xs text-muted">
        Esta computadora necesita internet. El código vence a los 10 minutos; en la tablet puedes generar otro.
      </p>

      {onSkip && (
        <button type="button" className="btn-soft mt-5 h-10 w-full text-[13px]" onClick={() => onSkip()}>
          Solo revisar esta computadora (sin tablet)
        </button>
      )}
    </form>
  );
}

function cellLook(error, next) {
  if (error) return 'bg-red-50 ring-1 ring-red-400 dark:bg-red-500/15 dark:ring-red-300';
  if (next) return 'bg-faint ring-2 ring-brand-600 dark:ring-brand-300';
  return 'bg-faint';
}
