import { invoice } from '../billing/invoice';

export function label(id: string): string {
  return id.length > 8 ? invoice(id.slice(1)) : id;
}
