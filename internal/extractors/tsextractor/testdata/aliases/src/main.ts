import { cartTotal } from "@cart";
import { formatMoney } from "@lib/money";

export function main(): void {
  console.log(cartTotal([{ cents: 150 }]), formatMoney(5));
}
