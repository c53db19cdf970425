import { Hono } from 'hono';

const app = new Hono();
app.all('/proxy/*', proxy);
app.get<Params>('/typed/:id', typed);
app.get('/twice', a); app.get('/twice', b);
