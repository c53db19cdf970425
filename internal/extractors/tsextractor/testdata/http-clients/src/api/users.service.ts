import axios from 'axios';
import createClient from 'openapi-fetch';

const API = '/api';
const USERS = '/api/users';
const client = createClient<paths>({ baseUrl: '/' });

export class UsersService {
  constructor(private http: HttpClient) {}

  list() {
    return fetch(USERS);
  }

  create(body: User) {
    return fetch(`${API}/users`, { method: 'post', body });
  }

  get(id: string) {
    return axios.get(`/users/${id}?expand=1`);
  }

  orders() {
    return this.http.get(`${process.env.ORDERS_API_URL}/orders`);
  }

  pet(petId: string) {
    return client.GET("/pets/{petId}", { params: { path: { petId } } });
  }

  remove(id: string) {
    return request({ url: `/users/${id}`, method: 'DELETE' });
  }

  external() {
    return fetch('https://example.com/api/users');
  }
}
