export default function Spinner({ className = '' }) {
  return (
    <span
      aria-hidden="true"
      className={`inline-block animate-spin rounded-full border-3 border-brand-200 border-t-brand-600 ${className}`}
    />
  );
}
