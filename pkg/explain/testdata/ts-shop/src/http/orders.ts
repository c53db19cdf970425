import { Router } from 'express';
import { OrderService } from '../application/orderService';
import { Order } from '../domain/order';

export const ordersRouter = Router();
const service = new OrderService();

ordersRouter.get('/', async (req, res) => res.json(await service.list()));
ordersRouter.get('/:id', async (req, res) => res.json(await service.get(req.params.id)));
ordersRouter.post('/', async (req, res) => res.json(await service.place(req.body as Order)));
ordersRouter.delete('/:id', async (req, res) => res.json(await service.cancel(req.params.id)));
