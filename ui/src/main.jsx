import { createRoot } from 'react-dom/client';
import ConnectorApp from './ConnectorApp.jsx';
import './index.css';
import { ThemeProvider } from './lib/theme.jsx';

const root = document.getElementById('root');
if (!root) throw new Error('No se encontró #root');

createRoot(root).render(
  <ThemeProvider>
    <ConnectorApp />
  </ThemeProvider>,
);
