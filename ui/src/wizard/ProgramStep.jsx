import { useState } from 'react';
import { posPrograms, readingMethodsFor } from '../lib/options.js';

// Placeholder until the program step is built: a program is chosen and its first method taken.
export default function ProgramStep({ initial, onDone }) {
  const [program, setProgram] = useState(initial ?? null);
  return (
    <div className="space-y-4">
      <h2 className="text-[19px] font-semibold">¿Con qué programa cobras?</h2>
      <div className="grid grid-cols-2 gap-2">
        {posPrograms.map((option) => (
          <button
            key={option.value}
            type="button"
            aria-pressed={program?.value === option.value}
            className="rounded-2xl bg-faint p-3.5 text-left text-sm font-semibold aria-pressed:outline-2 aria-pressed:outline-brand-600"
            onClick={() => setProgram(option)}
          >
            {option.label}
          </button>
        ))}
      </div>
      <button
        type="button"
        className="btn-primary h-11 w-full"
        disabled={!program}
        onClick={() => onDone(program, readingMethodsFor(program)[0])}
      >
        Revisar y conectar
      </button>
    </div>
  );
}
