import express from 'express';
import { ordersRouter } from './orders';
import { usersRouter } from './users';

const app = express();
app.use('/orders', ordersRouter);
app.use('/users', usersRouter);
app.get('/health', (req, res) => res.send('ok'));
app.listen(3000);
