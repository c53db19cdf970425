const express = require('express');
const r = express.Router();
r.get('/', listPosts);
r.get('/:postId', getPost);
module.exports = r;
