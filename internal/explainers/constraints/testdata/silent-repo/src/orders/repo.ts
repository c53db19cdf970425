import { label } from '../shipping/label';

export function findOrder(id: string): string {
  return label(id);
}
