import { inShell, invokeCommand } from '../lib/bridge.js';

// Placeholder until the status screen is built: the setup at a glance, the way back into each
// step, the open incidents and the unlinking.
export default function StatusHome({ program, method, printer, link, incidents, onLink, onChange }) {
  const open = (incidents ?? []).filter((incident) => incident.resolvedAt === null);
  const linked = link?.linked === true;
  const title =
    open.length === 1 ? 'Hay un problema' : open.length > 1 ? `Hay ${open.length} problemas` : 'Todo listo y sincronizado';

  const unlink = () => {
    if (!window.confirm(
        `¿Desvincular la tablet de ${link?.register || 'la caja'}? Dejará de mostrar las compras hasta que la vuelvas a conectar con un código.`,
      )) return;
    invokeCommand('link_disconnect')
      .then(() => invokeCommand('link_status'))
      .then(onLink, () => {});
  };

  return (
    <div className="space-y-6">
      <header>
        <h2 className="text-base font-semibold">{title}</h2>
        <p className="text-[13px] text-muted">
          {linked ? `${link.org} · ${link.store} · ${link.register}` : 'Sin tablet conectada'}
        </p>
      </header>
      <ul className="divide-y divide-line rounded-2xl bg-faint text-[13px]">
        <Row label="Tablet" text={linked ? `${link.register} · ${link.store}` : link?.lost_reason ? 'Desconectada · vuelve a conectarla' : 'Sin conectar'}>
          {!linked && <Edit onClick={() => onChange('code')}>Conectar</Edit>}
        </Row>
        <Row label="Programa" text={`${program?.label ?? ''} · ${method?.title ?? ''}`}>
          <Edit onClick={() => onChange('pos')}>Cambiar</Edit>
        </Row>
        <Row label="Impresora" text={printer ? printer.label : 'Sin impresora · elígela cuando la conectes'}>
          <Edit onClick={() => onChange('printer')}>Cambiar</Edit>
        </Row>
      </ul>
      {open.map((incident) => (
        <article key={incident.folio} className="rounded-2xl bg-red-50 p-3 text-[13px] text-red-800">
          <p className="font-semibold">{incident.title}</p>
          <p>{incident.human}</p>
        </article>
      ))}
      {inShell && linked && (
        <button type="button" className="btn-ghost h-9 w-full text-red-600" onClick={unlink}>
          Desvincular la tablet
        </button>
      )}
    </div>
  );
}

function Row({ label, text, children }) {
  return (
    <li className="flex items-center gap-3 px-3 py-2.5">
      <span className="w-20 font-medium">{label}</span>
      <span className="min-w-0 flex-1 truncate text-muted">{text}</span>
      {children}
    </li>
  );
}

function Edit({ onClick, children }) {
  return (
    <button type="button" className="text-xs font-semibold text-brand-600 hover:underline" onClick={onClick}>
      {children}
    </button>
  );
}
