import express from 'express';
import users from './routes/users';
import { adminRouter } from './routes';
const items = require('./routes/items.js');
import loop from './routes/loop';

const app = express();
const health = express.Router();
app.use('/health', health);
health.get('/live', (req, res) => res.send('ok'));

app.use('/users', users);
app.use('/admin', adminRouter);
app.use('/items', items());
app.use('/loop', loop);

app.get('/', index);
app.post('/login', login);
