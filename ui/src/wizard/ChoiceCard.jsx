// One option of a list, chosen by a click; a disabled one cannot be chosen.
export default function ChoiceCard({ active, disabled, onClick, children }) {
  const look = active
    ? 'bg-brand-50 ring-2 ring-brand-600 dark:bg-white/10 dark:ring-brand-300'
    : 'bg-faint ring-1 ring-transparent hover:ring-line';
  return (
    <button
      type="button"
      aria-pressed={Boolean(active)}
      disabled={disabled}
      onClick={onClick}
      className={`block w-full rounded-2xl p-3.5 text-left transition active:scale-[0.99] ${look} ${
        disabled ? 'cursor-not-allowed opacity-55' : ''
      }`}
    >
      {children}
    </button>
  );
}
