import { install } from './session.js';

install(globalThis);
