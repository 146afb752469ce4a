// A step's title and the line under it.
export default function StepHeading({ title, children }) {
  return (
    <header>
      <h2 className="text-[19px] font-semibold tracking-[-0.025em]">{title}</h2>
      {children && <p className="mt-1 text-sm text-muted">{children}</p>}
    </header>
  );
}
