import { Router } from 'express';
import * as articles from '../services/articles';

const router = Router();

router.get('/articles', articles.list);
router.get('/articles/:slug', articles.get);
router.delete('/articles/:slug', articles.remove);
router.post('/articles/:slug/comments', articles.comment);
router.get('/tags', articles.tags);

export default router;
