import { createContext, useCallback, useContext, useLayoutEffect, useMemo, useState } from 'react';
import { applyTheme, pageStorage, readTheme, writeTheme } from './themeStore.js';

const ThemeContext = createContext(null);

export function ThemeProvider({ children }) {
  const [theme, setTheme] = useState(() => readTheme(pageStorage()));

  // Before the first paint, so a dark page never flashes light.
  useLayoutEffect(() => {
    applyTheme(document.documentElement, theme);
    writeTheme(pageStorage(), theme);
  }, [theme]);

  const toggle = useCallback(() => setTheme((current) => (current === 'dark' ? 'light' : 'dark')), []);
  const value = useMemo(() => ({ theme, toggle }), [theme, toggle]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme() {
  const value = useContext(ThemeContext);
  if (!value) throw new Error('useTheme debe usarse dentro de ThemeProvider');
  return value;
}
