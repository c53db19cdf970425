import { Router } from 'express';
import { login, register, currentUser, updateUser } from '../services/users';

const router = Router();

router.post('/users/login', login);
router.post('/users', register);
router.get('/user', currentUser);
router.put('/user', updateUser);

export default router;
