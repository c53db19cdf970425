import { Order } from '../domain/order';

export interface OrderRepository {
  all(): Promise<Order[]>;
  save(order: Order): Promise<Order>;
  remove(id: string): Promise<void>;
}
