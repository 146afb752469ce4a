const faces = {
  good: { face: '#22c55e', ink: '#14532d', mouth: 'M40 78 Q64 98 88 78' },
  regular: { face: '#f59e0b', ink: '#78350f', mouth: 'M44 86 L84 86' },
  bad: { face: '#ef4444', ink: '#7f1d1d', mouth: 'M44 88 Q64 72 84 88' },
};

// One face of the rating; its label says what it means, so the drawing stays out of the way of
// assistive technology.
export default function RatingFace({ value, size = 80 }) {
  const look = faces[value] ?? faces.regular;
  return (
    <svg width={size} height={size} viewBox="0 0 128 128" aria-hidden="true" focusable="false">
      <circle cx="64" cy="64" r="60" fill={look.face} />
      <circle cx="45" cy="54" r="10" fill={look.ink} />
      <circle cx="83" cy="54" r="10" fill={look.ink} />
      <path
        d={look.mouth}
        fill="none"
        stroke={look.ink}
        strokeWidth="10"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}
