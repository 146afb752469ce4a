// The Windows taskbar as the shop sees it: the program's tray icon with its status dot.
export function trayStatus({ step, online, problem }) {
  if (problem) return { dot: 'bg-red-500', text: 'Hay un problema' };
  if (step === 'code') return { dot: 'bg-slate-400', text: 'Esperando la tablet' };
  if (step === 'ready') return { dot: 'bg-emerald-500', text: online ? 'Funcionando' : 'Funcionando sin internet' };
  return { dot: 'bg-amber-400', text: 'Configurando' };
}

export default function TrayPreview({ step, online, problem }) {
  const { dot, text } = trayStatus({ step, online, problem });
  return (
    <div
      role="group"
      aria-label="Barra de Windows"
      className="mt-3 flex items-center gap-3 rounded-xl bg-slate-900 px-4 py-2.5 text-xs text-white/80"
    >
      <span className="text-white/50">Barra de Windows</span>
      <span className="ml-auto flex items-center gap-2">
        <span className="relative inline-block size-5 shrink-0">
          <img src="/connector-192.png" alt="" className="size-5 rounded-[4px]" />
          <span
            aria-hidden="true"
            className={`absolute -right-1 -bottom-1 size-2.5 rounded-full ring-2 ring-slate-900 ${dot}`}
          />
        </span>
        <span>{text}</span>
      </span>
      <span className="text-white/50">12:45</span>
    </div>
  );
}
