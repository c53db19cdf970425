import { Order, total } from '../domain/order';
import { OrderRepository } from '../ports/orderRepository';
import { HttpOrderRepository } from '../adapters/httpOrderRepository';

export class OrderService {
  private repo: OrderRepository = new HttpOrderRepository();

  async list(): Promise<Order[]> {
    return this.repo.all();
  }

  async get(id: string): Promise<Order | undefined> {
    const all = await this.repo.all();
    return all.find((o) => o.id === id);
  }

  async place(order: Order): Promise<Order> {
    if (total(order) <= 0) throw new Error('empty order');
    return this.repo.save(order);
  }

  async cancel(id: string): Promise<void> {
    await this.repo.remove(id);
  }
}
