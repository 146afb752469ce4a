// The theme kept in the web view's storage. Anything but "dark" (another case, another text, no
// value, a storage that refuses) means light.

export const THEME_KEY = 'quelba.theme';

export function pageStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readTheme(storage) {
  try {
    return storage?.getItem(THEME_KEY) === 'dark' ? 'dark' : 'light';
  } catch {
    return 'light';
  }
}

export function writeTheme(storage, theme) {
  try {
    storage?.setItem(THEME_KEY, theme);
  } catch {
    // A storage that refuses only loses the choice for the next start.
  }
}

// The dark variants of the stylesheet key on the class; the colour scheme makes the web view's
// own controls and scrollbars follow.
export function applyTheme(root, theme) {
  root.classList.toggle('dark', theme === 'dark');
  root.style.colorScheme = theme;
}
