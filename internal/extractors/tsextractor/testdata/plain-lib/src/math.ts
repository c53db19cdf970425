export function sum(values: number[]): number {
  let total = 0;
  for (const v of values) {
    if (v > 0) {
      total += v;
    }
  }
  return total;
}

export function clamp(x: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, x));
}

export class Stats {
  private values: number[] = [];

  add(v: number): void {
    this.values.push(v);
  }

  mean(): number {
    return this.values.length === 0 ? 0 : sum(this.values) / this.values.length;
  }
}
