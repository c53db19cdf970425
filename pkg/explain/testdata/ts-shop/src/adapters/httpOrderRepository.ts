import { Order } from '../domain/order';
import { OrderRepository } from '../ports/orderRepository';

const base = 'https://warehouse.example.com';

export class HttpOrderRepository implements OrderRepository {
  async all(): Promise<Order[]> {
    const res = await fetch(`${base}/api/orders`);
    return res.json();
  }

  async save(order: Order): Promise<Order> {
    const res = await fetch(`${base}/api/orders`, { method: 'POST', body: JSON.stringify(order) });
    return res.json();
  }

  async remove(id: string): Promise<void> {
    await fetch(`${base}/api/orders/${id}`, { method: 'DELETE' });
  }
}
