import { clamp, sum } from "./math";

export default function formatTotal(values: number[]): string {
  const total = clamp(sum(values), 0, 100);
  return `${total}%`;
}
