import CheckIcon from '../components/icons/CheckIcon.jsx';

// A step's success: the green check, what was done, and the buttons the caller gives.
export default function DonePanel({ title, body, children }) {
  return (
    <div className="flex animate-scale-in flex-col items-center text-center">
      <span className="flex size-16 items-center justify-center rounded-full bg-emerald-500 text-white shadow-lg shadow-emerald-500/30">
        <CheckIcon className="size-8" />
      </span>
      <h2 className="mt-4 text-lg font-semibold">{title}</h2>
      <p className="mt-1 text-sm text-muted">{body}</p>
      <div className="w-full">{children}</div>
    </div>
  );
}
