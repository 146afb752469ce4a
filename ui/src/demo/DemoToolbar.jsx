import ThemeToggle from '../components/ThemeToggle.jsx';
import { tabletMovedNotice } from './demoSession.js';

const button = 'h-9 px-4 text-[13px]';

// The presenter's bar: the events that would happen for real at the register, the ones that fit
// the current step.
export default function DemoToolbar({ step, marking, online, failing, session, theme, onToggleTheme }) {
  const ready = step === 'ready';
  return (
    <div className="sticky top-0 z-20 border-b border-line bg-surface/90 backdrop-blur-[8px]">
      <div
        role="toolbar"
        aria-label="Simulación"
        className="mx-auto flex max-w-[72rem] flex-wrap items-center gap-2 px-4 py-3"
      >
        <span className="rounded-full bg-amber-100 px-2.5 py-0.5 text-[11px] font-bold tracking-wider text-amber-800 dark:bg-amber-500/15 dark:text-amber-300">
          MAQUETA
        </span>
        <span className="mr-auto text-[13px] text-muted">Simula lo que pasaría de verdad:</span>
        {step === 'code' && (
          <button type="button" className={`btn-soft ${button}`} onClick={session.codeEntered}>
            La tablet escribió el código
          </button>
        )}
        {ready && (
          <>
            <button type="button" className={`btn-primary ${button}`} disabled={marking} onClick={session.simulateSale}>
              {marking ? 'Marcando productos…' : 'Cobrar una venta'}
            </button>
            <button type="button" className={`btn-soft ${button}`} onClick={session.switchOnline}>
              {online ? 'Quitar internet' : 'Regresar internet'}
            </button>
            <span aria-hidden="true" className="mx-1 h-6 w-px bg-line" />
            <button
              type="button"
              className="btn-soft h-9 px-3 text-xs"
              onClick={() => session.simulateIncident('printer')}
            >
              Falla: impresora
            </button>
            <button
              type="button"
              className="btn-soft h-9 px-3 text-xs"
              onClick={() => session.simulateIncident('program')}
            >
              Falla: programa
            </button>
            <button
              type="button"
              className="btn-soft h-9 px-3 text-xs"
              onClick={() => session.simulateIncident('tablet')}
            >
              Falla: tablet
            </button>
            {failing.length > 0 && (
              <button
                type="button"
                className={`btn-soft ${button} text-emerald-700 dark:text-emerald-300`}
                onClick={session.recoverAll}
              >
                Se arregló
              </button>
            )}
          </>
        )}
        {step !== 'code' && (
          <button
            type="button"
            className={`btn-soft ${button}`}
            onClick={() => session.disconnectTablet(tabletMovedNotice)}
          >
            La tablet cambió de caja
          </button>
        )}
        <ThemeToggle theme={theme} onClick={onToggleTheme} />
      </div>
    </div>
  );
}
