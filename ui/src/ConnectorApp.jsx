import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import DemoApp from './demo/DemoApp.jsx';
import FlowScreen from './FlowScreen.jsx';
import { inShell, invokeCommand } from './lib/bridge.js';
import { configToSave, flowReducer, initialFlow, lostLinkNotice } from './lib/flow.js';
import { toIncidentView } from './lib/incidents.js';
import { createLatestGate } from './lib/latest.js';
import { sameAnswer } from './lib/records.js';

const linkEveryMs = 2000;
const incidentsEveryMs = 4000;

// The window's root: inside the desktop shell the setup flow and status screen working on the
// program; in an ordinary browser the demonstration.
export default function ConnectorApp() {
  return inShell ? <ShellFlow /> : <DemoApp />;
}

function ShellFlow() {
  const [flow, dispatch] = useReducer(flowReducer, { shell: true }, initialFlow);
  const [incidents, setIncidents] = useState([]);
  // One gate per kind of answer: a slow answer never replaces a newer one on screen.
  const [linkGate] = useState(createLatestGate);
  const [incidentGate] = useState(createLatestGate);
  // The last list of incidents shown: an unchanged answer leaves the screen as it is.
  const shownIncidents = useRef(null);

  useEffect(() => {
    let alive = true;
    const ticket = linkGate.begin();
    Promise.all([
      invokeCommand('load_config').catch(() => null),
      invokeCommand('link_status').catch(() => null),
    ]).then(([config, link]) => {
      if (!alive) return;
      dispatch({ type: 'loaded', config, link: linkGate.take(ticket) ? link : undefined });
    });
    return () => {
      alive = false;
    };
  }, [linkGate]);

  // Both polls run whatever the step, from mount until the flow goes; a failed poll keeps the
  // last good answer, and an answer that arrives after the flow went changes nothing.
  useEffect(() => {
    let alive = true;
    const askLink = () => {
      const ticket = linkGate.begin();
      invokeCommand('link_status').then(
        (link) => {
          if (alive && linkGate.take(ticket)) dispatch({ type: 'link', link });
        },
        () => {},
      );
    };
    const askIncidents = () => {
      const ticket = incidentGate.begin();
      invokeCommand('support_incidents').then(
        (list) => {
          if (!alive || !Array.isArray(list) || !incidentGate.take(ticket)) return;
          if (sameAnswer(shownIncidents.current, list)) return;
          shownIncidents.current = list;
          const now = new Date();
          setIncidents(list.map((incident) => toIncidentView(incident, now)));
        },
        () => {},
      );
    };
    askIncidents();
    const linkTimer = setInterval(askLink, linkEveryMs);
    const incidentTimer = setInterval(askIncidents, incidentsEveryMs);
    return () => {
      alive = false;
      clearInterval(linkTimer);
      clearInterval(incidentTimer);
    };
  }, [linkGate, incidentGate]);

  // Standing on the status screen writes the whole configuration; the answer is not awaited and
  // a failure waits for the next change.
  const { step, loaded, program, method, printer, layout } = flow;
  useEffect(() => {
    if (!loaded || step !== 'ready') return;
    invokeCommand('save_config', { config: configToSave(flow) }).catch(() => {});
    // Only these members decide a save; the link and the polls do not.
  }, [step, loaded, program, method, printer, layout]);

  // A status that came from pairing or unlinking is newer than any poll still on its way.
  const setLink = useCallback(
    (link) => {
      linkGate.supersede();
      dispatch({ type: 'link', link });
    },
    [linkGate],
  );
  const onLinked = useCallback(
    (link) => {
      linkGate.supersede();
      dispatch({ type: 'linked', link });
    },
    [linkGate],
  );

  if (!loaded) return <div className="min-h-screen bg-surface" />;
  return (
    <div className="min-h-screen bg-surface text-ink">
      <FlowScreen
        flow={flow}
        dispatch={dispatch}
        notice={lostLinkNotice(flow.link)}
        incidents={incidents}
        onLinked={onLinked}
        onLink={setLink}
      />
    </div>
  );
}
