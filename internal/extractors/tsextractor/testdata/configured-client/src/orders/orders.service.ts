import { ApiClient } from '../api/api-client';

export enum Verb {
  Get = 'GET',
  Put = 'PUT',
}

export class OrdersService {
  private static readonly BASE = '/orders';
  private readonly items = OrdersService.BASE + '/items';

  constructor(private readonly api: ApiClient) {}

  list() {
    return this.api.get(OrdersService.BASE);
  }

  async byId(id: string) {
    return this.api.get(`${this.items}/${id}`, { method: 'GET' });
  }

  cancel(id: string) {
    const path = 'orders/' + id + '/cancel';
    return this.api.send('billing', path, { verb: Verb.Put });
  }

  search(query: string) {
    return this.api.get(query);
  }

  health() {
    return this.api.get('https://status.example.com/health');
  }
}

export function outside(api: ApiClient) {
  return api.get('/not-a-member');
}
