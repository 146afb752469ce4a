const tones = {
  green: 'bg-emerald-50 text-emerald-700 dark:bg-emerald-500/15 dark:text-emerald-300',
  brand: 'bg-brand-700 text-white dark:bg-brand-300 dark:text-brand-900',
  gray: 'bg-surface text-muted ring-1 ring-line',
  amber: 'bg-amber-100 text-amber-800 dark:bg-amber-500/15 dark:text-amber-300',
};

export default function Pill({ tone = 'gray', children }) {
  return (
    <span
      className={`inline-flex items-center rounded-full px-2 py-0.5 text-[11px] leading-4 font-semibold whitespace-nowrap ${tones[tone] ?? tones.gray}`}
    >
      {children}
    </span>
  );
}
