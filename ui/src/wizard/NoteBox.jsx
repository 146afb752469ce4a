// Warnings and notes (amber), errors (red) and confirmations (green); translucent in the dark.
const tones = {
  amber: 'bg-amber-50 text-amber-900 dark:bg-amber-500/15 dark:text-amber-100',
  red: 'bg-red-50 text-red-700 dark:bg-red-500/15 dark:text-red-200',
  green: 'bg-emerald-50 text-emerald-800 dark:bg-emerald-500/15 dark:text-emerald-200',
};

export default function NoteBox({ tone = 'amber', role, className = '', children }) {
  return (
    <p role={role} className={`rounded-xl px-3.5 py-3 text-[13px] ${tones[tone] ?? tones.amber} ${className}`}>
      {children}
    </p>
  );
}
