// The component harness. Tests mount any component of the page by its file name:
//   __harness.mount('TicketProbePanel', { printer: 'TM-T20', onDone: { $fn: 'onDone' } })
// A prop written { $fn: name } becomes a function that records its calls in __harness.events
// (arguments copied as JSON); a render error is recorded there too and shown as text.
// mount(name, props, { provider: false }) leaves out the ThemeProvider; update(props) re-renders
// the mounted component with new props; unmount() takes it away.
import { Component } from 'react';
import { createRoot } from 'react-dom/client';
import '../../src/index.css';
import { ThemeProvider } from '../../src/lib/theme.jsx';

const modules = import.meta.glob(['../../src/**/*.jsx', './fixtures/*.jsx', '!../../src/main.jsx'], { eager: true });
const components = {};
for (const [path, module] of Object.entries(modules)) {
  const file = path.split('/').pop().replace(/\.jsx$/, '');
  if (typeof module.default === 'function') components[file] = module.default;
  for (const [name, value] of Object.entries(module)) {
    if (name !== 'default' && /^[A-Z]/.test(name) && typeof value === 'function') components[name] = value;
  }
}

const events = [];

function jsonSafe(value) {
  try {
    return JSON.parse(JSON.stringify(value ?? null));
  } catch {
    return String(value);
  }
}

function revive(value) {
  if (Array.isArray(value)) return value.map(revive);
  if (value && typeof value === 'object') {
    if (typeof value.$fn === 'string') {
      const name = value.$fn;
      return (...args) => {
        events.push({ fn: name, args: args.map(jsonSafe) });
      };
    }
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, revive(v)]));
  }
  return value;
}

class Boundary extends Component {
  state = { error: null };
  static getDerivedStateFromError(error) {
    return { error };
  }
  componentDidCatch(error) {
    events.push({ error: error.message });
  }
  render() {
    return this.state.error ? <p>{this.state.error.message}</p> : this.props.children;
  }
}

const root = createRoot(document.getElementById('root'));
let mounted = null;

function draw() {
  if (!mounted) {
    root.render(null);
    return;
  }
  const { Comp, props, provider } = mounted;
  const element = (
    <Boundary key={mounted.key}>
      <Comp {...props} />
    </Boundary>
  );
  root.render(provider ? <ThemeProvider>{element}</ThemeProvider> : element);
}

let mounts = 0;
window.__harness = {
  events,
  names: () => Object.keys(components).sort(),
  mount(name, props = {}, { provider = true } = {}) {
    const Comp = components[name];
    if (!Comp) throw new Error(`no component ${name}`);
    mounts += 1;
    mounted = { Comp, props: revive(props), provider, key: mounts };
    draw();
  },
  update(props = {}) {
    mounted = { ...mounted, props: revive(props) };
    draw();
  },
  unmount() {
    mounted = null;
    draw();
  },
};
