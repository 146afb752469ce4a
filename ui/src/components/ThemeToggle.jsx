import MoonIcon from './icons/MoonIcon.jsx';
import SunIcon from './icons/SunIcon.jsx';

// The light/dark switch: it offers the other theme, so a light page shows the moon.
export default function ThemeToggle({ onClick, theme, className = '' }) {
  const dark = theme === 'dark';
  const look = dark
    ? 'border-white/30 bg-white/10 text-white hover:bg-white/20'
    : 'border-line bg-faint text-ink/80 hover:bg-hairline';
  return (
    <button
      type="button"
      onClick={onClick}
      aria-label={dark ? 'Cambiar a tema claro' : 'Cambiar a tema oscuro'}
      title={dark ? 'Tema claro' : 'Tema oscuro'}
      className={`inline-flex size-10 shrink-0 items-center justify-center rounded-full border transition ${look} ${className}`}
    >
      {dark ? <SunIcon className="size-5" /> : <MoonIcon className="size-5" />}
    </button>
  );
}
