export interface Line {
  sku: string;
  quantity: number;
  price: number;
}

export interface Order {
  id: string;
  customer: string;
  lines: Line[];
}

export function total(order: Order): number {
  let sum = 0;
  for (const line of order.lines) {
    sum += line.quantity * line.price;
  }
  return sum;
}
