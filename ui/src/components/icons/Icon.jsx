// Every icon: strokes only, in the text colour, on a 24 × 24 grid; the caller sizes it.
export default function Icon({ className = '', children, ...drawing }) {
  return (
    <svg
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className={className}
      {...drawing}
    >
      {children}
    </svg>
  );
}
