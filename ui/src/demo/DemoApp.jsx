import { useReducer } from 'react';
import Pill from '../components/Pill.jsx';
import ThemeToggle from '../components/ThemeToggle.jsx';
import FlowScreen from '../FlowScreen.jsx';
import { flowReducer, initialFlow } from '../lib/flow.js';
import { useTheme } from '../lib/theme.jsx';

// Placeholder until the demonstration is built: the same steps in a plain frame, no command sent.
export default function DemoApp() {
  const { theme, toggle } = useTheme();
  const [flow, dispatch] = useReducer(flowReducer, { shell: false }, initialFlow);
  return (
    <div className="min-h-screen">
      <div className="flex items-center gap-3 border-b border-line bg-surface/90 px-4 py-2">
        <Pill tone="amber">MAQUETA</Pill>
        <span className="flex-1" />
        <ThemeToggle theme={theme} onClick={toggle} />
      </div>
      <div className="card mx-auto mt-8 max-w-[460px] overflow-hidden">
        <FlowScreen
          flow={flow}
          dispatch={dispatch}
          notice={null}
          incidents={[]}
          onLinked={(link) => dispatch({ type: 'linked', link })}
          onLink={(link) => dispatch({ type: 'link', link })}
          demo={{
            online: true,
            tickets: [],
            failing: [],
            onPrint: () => {},
            onDisconnect: () => dispatch({ type: 'disconnect' }),
          }}
        />
      </div>
    </div>
  );
}
