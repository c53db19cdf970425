import { Router } from 'express';
import { UserService } from '../application/userService';

export const usersRouter = Router();
const users = new UserService();

usersRouter.get('/', async (req, res) => res.json(await users.all()));
usersRouter.put('/:id', async (req, res) => res.json(await users.rename(req.params.id, req.body.name)));
