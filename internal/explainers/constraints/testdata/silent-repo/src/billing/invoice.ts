import { findOrder } from '../orders/repo';

export function invoice(id: string): string {
  return findOrder(id);
}
