import { Router } from 'express';

const again = Router();
again.get('/x', x);
again.use('/again', again);

export default again;
