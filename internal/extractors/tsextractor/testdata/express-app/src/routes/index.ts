import { Router } from 'express';

const router = Router();
router.get('/stats', stats);

export { router as adminRouter };
