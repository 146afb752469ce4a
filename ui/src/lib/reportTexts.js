// The lines that the diagnosis, capture and print-job views build from the program's reports.
// Every value in them is outside text: the views put these lines on screen as text only.

const dash = '—';

function filled(text) {
  return typeof text === 'string' && text !== '';
}

// The window box of a diagnosis: what was found of the POS program, or null without a report.
export function windowBox(report, name) {
  if (!report) return null;
  const process = filled(report.process) ? report.process : '';
  if (filled(report.window_title)) {
    const where = process ? ` (${process})` : '';
    return { tone: 'green', text: `Encontramos ${name}: “${report.window_title}”${where}.` };
  }
  if (report.found) {
    // A program found by its process always names it; without one the parenthesis would be empty.
    const where = process ? ` (${process})` : '';
    return {
      tone: 'amber',
      text: `${name} está corriendo${where}, pero no vimos su ventana. Ábrelo en pantalla y vuelve a revisar.`,
    };
  }
  return { tone: 'amber', text: `No encontramos ${name} abierto. Ábrelo con una venta a medias y vuelve a revisar.` };
}

// The serial ports seen by the display probe, or null when there are none.
export function comStatusLine(ports) {
  if (!Array.isArray(ports) || ports.length === 0) return null;
  return ports
    .map((p) => `${p.port}: ${p.status}${p.status === 'error' ? ` (${p.detail})` : ''}`)
    .join(' · ');
}

// The Java runtime behind the program's window, in one line.
export function javaLine(java) {
  const exe = filled(java.exe) ? java.exe : dash;
  const bits = java.bits ? java.bits : '?';
  const version = filled(java.version) ? java.version : 'versión desconocida';
  const bridge = java.enabled ? 'activado' : 'no activado';
  const tool = filled(java.jabswitch) ? '' : ' · sin jabswitch.exe';
  return `${exe} · ${bits} bits · ${version} · Access Bridge ${bridge}${tool}`;
}

// The capture methods by their keys; the copy of the window's own picture is made through
// XComposite here, and any method the table does not know shows as its key.
export const captureMethodLabels = Object.freeze({
  printwindow: 'XComposite',
  screen: 'Pantalla (región de la ventana)',
  wgc: 'Windows.Graphics.Capture',
});

export function captureMethodLabel(key) {
  return Object.hasOwn(captureMethodLabels, key) ? captureMethodLabels[key] : String(key ?? '');
}

// What the capture got, where the window was and what hid it.
export function captureSummary(report) {
  let text = report.method
    ? `Funcionó: ${captureMethodLabel(report.method)} (${report.width}×${report.height})`
    : 'Ningún método funcionó';
  if (Array.isArray(report.rect)) {
    const [left, top, width, height] = report.rect;
    text += ` · ventana ${width}×${height} en (${left}, ${top}) · ${report.dpi} DPI`;
  }
  if (report.minimized) {
    text += ' · MINIMIZADA';
  } else if (report.covered_points > 0) {
    text += ` · tapada en ${report.covered_points} de 9 puntos`;
    if (filled(report.covered_by)) text += ` por "${report.covered_by}"`;
  }
  return text;
}

export function attemptLine(attempt) {
  const mark = attempt.ok ? '✓' : '✗';
  const error = attempt.error !== null && attempt.error !== undefined ? ` · ${attempt.error}` : '';
  return `${mark} ${captureMethodLabel(attempt.method)} · ${attempt.ms} ms${error}`;
}

// How the printer's queue is set up.
export function spoolLine(spool) {
  const datatype = filled(spool.datatype) ? spool.datatype : dash;
  const driver = filled(spool.driver) ? spool.driver : 'controlador desconocido';
  const readable = spool.spool_dir_readable;
  const locked = readable && typeof readable === 'object' && 'Err' in readable;
  return `${spool.printer} · cola ${datatype} · ${driver}${locked ? ' · la carpeta de la cola pide permisos de administrador' : ''}`;
}

// The line after "Formato:" for one captured print job.
export function jobFormatLine(job) {
  const source = filled(job.source) ? ` · leído con ${job.source}` : '';
  return ` ${job.format} · trabajo ${job.job_id} · ${job.bytes} bytes${source}`;
}

export function printersHeading(count) {
  if (count === 0) return 'No encontramos impresoras';
  return `Encontramos ${count} impresora${count === 1 ? '' : 's'}`;
}
