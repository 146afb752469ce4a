import { useEffect, useRef, useState } from 'react';
import { errorText, invokeCommand } from '../lib/bridge.js';
import { firewallConcerns } from '../lib/status.js';

// Says why the tablet is not coming straight over the shop's network and offers to let the
// program through the system's firewall. The firewall is asked once each time the notice is put
// in place, whether or not it then has anything to say.
export default function FirewallNotice({ lan }) {
  // true, false, or null when the question failed or has no answer yet.
  const [allowed, setAllowed] = useState(null);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    invokeCommand('firewall_status').then(
      (answer) => {
        if (alive.current && typeof answer === 'boolean') setAllowed(answer);
      },
      () => {},
    );
    return () => {
      alive.current = false;
    };
  }, []);

  const allow = () => {
    setBusy(true);
    setResult(null);
    invokeCommand('firewall_allow')
      .then(
        () => {
          if (!alive.current) return;
          setAllowed(true);
          setResult({ ok: true, text: 'Listo: el Connector ya puede recibir a la tablet por el WiFi.' });
        },
        (reason) => {
          if (alive.current) setResult({ ok: false, text: errorText(reason) });
        },
      )
      .finally(() => {
        if (alive.current) setBusy(false);
      });
  };

  const { noDirect, publicNetwork } = firewallConcerns(lan);
  if (!noDirect && !publicNetwork) return null;

  return (
    <section
      role="note"
      className="space-y-2 rounded-2xl bg-amber-50 p-4 text-xs text-amber-900 dark:bg-amber-500/15 dark:text-amber-100"
    >
      <h3 className="text-[13px] font-semibold">
        {noDirect ? 'La tablet no está usando el WiFi' : 'La red está como “Pública”'}
      </h3>
      <p>
        {noDirect
          ? 'La compra está llegando por internet (un poco más lenta). Para que llegue al instante, la tablet y esta computadora deben estar en el mismo WiFi y el firewall del sistema debe permitir al Connector en redes privadas.'
          : 'La compra llega por el WiFi, pero el firewall del sistema puede bloquearla en cualquier momento.'}
      </p>
      {publicNetwork && (
        <p className="font-medium">
          El sistema tiene esta red como “Pública” y así bloquea las conexiones de la tablet. En la configuración de red
          del sistema, cámbiala a “Privada”.
        </p>
      )}
      {allowed === false && (
        <button type="button" className="btn-soft h-9 w-full text-xs" disabled={busy} onClick={allow}>
          {busy ? 'Esperando el permiso del sistema…' : 'Permitir en el firewall del sistema'}
        </button>
      )}
      {allowed === true && !result && <p>El firewall del sistema ya permite al Connector en redes privadas.</p>}
      {result && (
        <p
          className={`font-medium ${result.ok ? 'text-emerald-700 dark:text-emerald-300' : 'text-red-700 dark:text-red-300'}`}
        >
          {result.text}
        </p>
      )}
      {lan?.error && <p className="opacity-80">Último aviso: {lan.error}</p>}
    </section>
  );
}
