import { Router } from 'express';
import usersController from './users.controller';
import articlesController from './articles.controller';

const api = Router().use(usersController).use(articlesController);

export default Router().use('/api', api);
