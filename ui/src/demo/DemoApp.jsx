import { useEffect, useState, useSyncExternalStore } from 'react';
import FlowScreen from '../FlowScreen.jsx';
import { useTheme } from '../lib/theme.jsx';
import { createDemoSession } from './demoSession.js';
import DemoToolbar from './DemoToolbar.jsx';
import IncidentConsole from './IncidentConsole.jsx';
import TabletPreview from './TabletPreview.jsx';
import TrayPreview from './TrayPreview.jsx';

// The whole product in an ordinary browser: the register's window with the real setup and status
// screens fed with made-up data, the taskbar, the customer's tablet and the support console, and
// a bar that plays what would happen for real. `start` sets where the flow begins (the page always
// begins at the code step).
export default function DemoApp({ start }) {
  const { theme, toggle } = useTheme();
  const [session] = useState(() => createDemoSession({ start }));
  useEffect(() => session.dispose, [session]);
  const demo = useSyncExternalStore(session.subscribe, session.getState);
  const { flow } = demo;
  const { step } = flow;

  return (
    <div className="min-h-screen text-ink">
      <DemoToolbar
        step={step}
        marking={demo.marking}
        online={demo.online}
        failing={demo.failing}
        session={session}
        theme={theme}
        onToggleTheme={toggle}
      />
      <main className="mx-auto max-w-[72rem] px-4 pt-8 pb-12">
        <div className="grid gap-8 lg:grid-cols-[460px_minmax(0,1fr)]">
          <section aria-label="Computadora de la caja" className="min-w-0">
            <p className="eyebrow mb-2">Computadora de la caja</p>
            <div className="card overflow-hidden">
              <div className="flex items-center gap-2 border-b border-line px-4 py-2.5">
                <img src="/connector-192.png" alt="" className="size-6 rounded-md" />
                <span className="text-[13px] font-semibold">Mercavo Connector</span>
                <span aria-hidden="true" className="ml-auto flex gap-1.5">
                  <span className="size-3 rounded-full bg-line" />
                  <span className="size-3 rounded-full bg-line" />
                </span>
              </div>
              <FlowScreen
                flow={flow}
                dispatch={session.flow}
                notice={demo.notice}
                incidents={demo.incidents}
                onLinked={(link) => session.flow({ type: 'linked', link })}
                onLink={(link) => session.flow({ type: 'link', link })}
                demo={{
                  online: demo.online,
                  tickets: demo.tickets,
                  failing: demo.failing,
                  onPrint: session.testPrinted,
                  onDisconnect: () => session.disconnectTablet(null),
                }}
              />
            </div>
            <TrayPreview step={step} online={demo.online} problem={demo.failing.length > 0} />
          </section>
          <div className="min-w-0">
            <p className="eyebrow mb-2">Lo que ve el cliente en la tablet de Opinara</p>
            <TabletPreview
              connected={step !== 'code'}
              online={demo.online}
              queued={demo.queued}
              ticket={demo.shownTicket}
              onRated={session.rated}
              onDone={session.tabletDone}
            />
          </div>
        </div>
        {step === 'ready' && (
          <div className="mt-8">
            <IncidentConsole incidents={demo.incidents} logs={demo.localLog} />
          </div>
        )}
      </main>
    </div>
  );
}
