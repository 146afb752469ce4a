// Money and quantities as the shop reads them (Spanish, Mexico).

const money = new Intl.NumberFormat('es-MX', { style: 'currency', currency: 'MXN' });

export function formatMoney(pesos) {
  return money.format(pesos);
}

// Amounts from the program are integer cents; a missing amount shows as zero.
export function formatCents(cents) {
  return formatMoney((cents ?? 0) / 100);
}

// Whole quantities as plain digits, others with up to three decimals and no trailing zeros
// ("2", never "2." when the rounding leaves no decimals).
export function formatQuantity(quantity) {
  if (Number.isInteger(quantity)) return String(quantity);
  const text = Number(quantity).toFixed(3);
  if (!text.includes('.')) return text;
  const trimmed = text.replace(/0+$/, '').replace(/\.$/, '');
  return trimmed === '-0' ? '0' : trimmed;
}
