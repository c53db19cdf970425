import Koa from 'koa';
import Router from '@koa/router';

const app = new Koa();
const router = new Router();
app.use('/api', router);
router.get('/items/:id', getItem);
router.put(`/items/${itemId}`, putItem);
