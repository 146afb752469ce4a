import CaptureReportView from '../diagnostics/CaptureReportView.jsx';
import { comStatusLine, javaLine } from '../lib/reportTexts.js';

// Everything a diagnosis saw, for support. Every value is the program's outside text.
export default function ProgramReportView({ report }) {
  const ports = comStatusLine(report.com_status);
  const windows = Array.isArray(report.windows) ? report.windows : [];
  return (
    <div className="my-2 space-y-3 rounded-2xl bg-faint p-4 text-left">
      <Probe title="Ventana (UI Automation)" probe={report.window_read} />
      <Probe title="Pantalla (OCR de Tesseract)" probe={report.ocr} />
      {report.capture && <CaptureReportView report={report.capture} />}
      <Probe title="Visor de cliente" probe={report.display} />
      {ports && <p className="text-xs text-muted">{ports}</p>}
      {report.java && (
        <section>
          <h3 className="text-xs font-semibold">Java del programa (Java Access Bridge)</h3>
          <p className="text-xs text-muted">{javaLine(report.java)}</p>
          <p className="text-xs text-muted">{report.java.recommendation}</p>
        </section>
      )}
      {windows.length > 0 && (
        <section>
          <h3 className="text-xs font-semibold">Ventanas abiertas</h3>
          <p className="text-[11px] text-muted">{windows.join(' · ')}</p>
        </section>
      )}
    </div>
  );
}

function Probe({ title, probe }) {
  const sample = Array.isArray(probe?.sample) ? probe.sample : [];
  return (
    <section>
      <h3 className="text-xs font-semibold">{title}</h3>
      <p className="text-xs text-muted">{probe?.note}</p>
      {sample.length > 0 && (
        <pre className="mt-1 max-h-40 overflow-auto rounded-lg bg-surface p-2 font-mono text-[11px] break-words whitespace-pre-wrap ring-1 ring-line">
          {sample.join('\n')}
        </pre>
      )}
    </section>
  );
}
