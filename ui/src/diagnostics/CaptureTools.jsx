import { inShell } from '../lib/bridge.js';

// Placeholder until the capture tools are built: their note only, inside the shell.
export default function CaptureTools() {
  if (!inShell) return null;
  return (
    <p className="text-center text-[11px] text-muted">
      La captura puede traer datos de la venta en pantalla. Mándala solo a Norvale.
    </p>
  );
}
