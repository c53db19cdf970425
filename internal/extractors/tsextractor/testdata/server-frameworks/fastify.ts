import Fastify from 'fastify';

const server = Fastify({ logger: true });
server.get('/ping', async () => 'pong');
server.post('/orders', createOrder);
