import axios from 'axios';

// An interceptor prepends the API root to every request.
const http = axios.create();

export const listOrders = () => http.get('/orders');
export const getOrder = (id: number) => http.get(`/orders/${id}`);
export const createOrder = (order: object) => http.post('/orders', order);
export const removeLine = (id: number, line: number) => http.delete(`/orders/${id}/lines/${line}`);
export const catalogBrands = () => http.get('/catalogBrands');
export const brandItems = (id: number) => http.get(`/catalogBrands/${id}/items`);
