// Placeholder until the ticket probe is built: its heading only.
export default function TicketProbePanel() {
  return (
    <section className="rounded-2xl bg-faint p-4 text-xs">
      <h3 className="text-[13px] font-semibold">Ticket de la impresora</h3>
    </section>
  );
}
