import { Router } from 'express';
import posts from './posts';

const router = Router();
router.get('/:id', getUser);
router.delete('/:id', deleteUser);
router.use('/:id/posts', posts);

export default router;
