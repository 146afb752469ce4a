import { timeWithSeconds } from './clockText.js';

const levelColour = { ERROR: 'text-red-400', WARN: 'text-amber-300' };

// One line of a register log: time, level padded to five, text kept on its lines as written.
export default function LogLine({ line }) {
  return (
    <li className="break-words whitespace-pre-wrap">
      <span className="text-white/40">{timeWithSeconds(line.at)}</span>{' '}
      <span className={levelColour[line.level] ?? 'text-emerald-300'}>{String(line.level).padEnd(5)}</span> {line.text}
    </li>
  );
}
