import { formatMoney } from "@lib/money";

export function cartTotal(items: { cents: number }[]): string {
  let cents = 0;
  for (const item of items) cents += item.cents;
  return formatMoney(cents);
}
