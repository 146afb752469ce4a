// Placeholder until the capture report view is built: its heading only.
export default function CaptureReportView() {
  return <h3 className="text-xs font-semibold">Captura de la ventana</h3>;
}
