// Support incidents as the screens show them.

export function incidentKind(code) {
  const text = String(code ?? '');
  if (text.startsWith('PRINTER')) return 'printer';
  if (text.startsWith('TABLET')) return 'tablet';
  return 'program';
}

function instant(text) {
  return text === null || text === undefined ? null : new Date(text);
}

export function toIncidentView(incident, now = new Date()) {
  return {
    folio: incident.folio,
    code: incident.code,
    title: incident.title,
    human: incident.human,
    reason: incident.reason,
    context: incident.context,
    kind: incidentKind(incident.code),
    log: (Array.isArray(incident.log) ? incident.log : []).map((line) => ({
      at: now,
      level: line.level,
      text: `${line.at} ${line.text}`,
    })),
    first: instant(incident.first_at),
    last: instant(incident.last_at),
    count: incident.count,
    resolvedAt: instant(incident.resolved_at),
    sent: incident.sent,
  };
}
