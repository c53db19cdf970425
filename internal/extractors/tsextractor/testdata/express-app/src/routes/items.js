const express = require('express');

function itemsRouter() {
  const r = express.Router();
  r.post('/new', createItem);
  r.get('/', listItems);
  return r;
}

module.exports = itemsRouter;
